#pragma once

#include "ChildProcess.h"
#include "ServerScreen.h"
#include "TemporaryDirectory.h"
#include "XDisplay.h"

#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// A second monitor, right of the first, in the mode given.
struct SecondMonitor {
    ServerMode mode;
};

// An X server of the test's own, whose monitors and modes are the test's to choose. Modes made by a client
// last as long as its connection, which this object holds. A server that does not come up fails the test,
// and display() is then null.
class OwnXServer {
public:
    // Xvfb, the screen's geometry given in its form (WxHxD), with `modes` added to its one output, the first
    // of them made current.
    OwnXServer(const std::string& geometry, const std::vector<ServerMode>& modes);
    // Xorg on its dummy video driver, whose sixteen outputs each have a CRTC of their own (Xvfb has one
    // output per screen, and GLFW takes its monitors from RandR's outputs): the first output in the driver's
    // own mode and a second monitor beside it.
    explicit OwnXServer(const SecondMonitor& second);
    ~OwnXServer();

    OwnXServer(const OwnXServer&) = delete;
    OwnXServer& operator=(const OwnXServer&) = delete;

    Display* display() const { return connection.get(); }

    std::string name;    // ":N", for DISPLAY
    ServerScreen screen; // as the server says once the test's modes are in

private:
    bool start(const std::string& command);
    void addModes(const std::vector<ServerMode>& modes);
    void addSecondMonitor(const ServerMode& mode);

    TemporaryDirectory scratch; // the configuration and the log of a server that takes them
    std::optional<ChildProcess> server;
    Connection connection{nullptr, nullptr};
};

} // namespace TestSupport
