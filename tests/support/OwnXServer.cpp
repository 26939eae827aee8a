#include "OwnXServer.h"

#include "Files.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

// Last: Xlib defines short macros (None, Status, Bool) that must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

using namespace std::chrono_literals;

namespace TestSupport {

namespace {

int refusals = 0;

int refused(Display*, XErrorEvent*) {
    ++refusals;
    return 0;
}

// Counts what the server refuses from the requests that `requests` makes, up to their end.
int refusalsOf(Display* display, const std::function<void()>& requests) {
    const auto previous = XSetErrorHandler(refused);
    refusals = 0;
    requests();
    XSync(display, False);
    XSetErrorHandler(previous);
    return refusals;
}

RRMode createMode(Display* display, const ServerMode& mode) {
    std::string name = std::to_string(mode.width) + "x" + std::to_string(mode.height) + "@" +
                       std::to_string(mode.refreshRate);
    XRRModeInfo timing{};
    timing.width = static_cast<unsigned>(mode.width);
    timing.height = static_cast<unsigned>(mode.height);
    timing.hSyncStart = timing.width + 16;
    timing.hSyncEnd = timing.width + 96;
    timing.hTotal = timing.width + 160;
    timing.vSyncStart = timing.height + 3;
    timing.vSyncEnd = timing.height + 8;
    timing.vTotal = timing.height + 40;
    timing.dotClock = static_cast<unsigned long>(mode.refreshRate) * timing.hTotal * timing.vTotal;
    timing.name = name.data();
    timing.nameLength = static_cast<unsigned>(name.size());
    return XRRCreateMode(display, DefaultRootWindow(display), &timing);
}

// No input devices are looked for, so that the server neither takes the machine's keyboard nor needs a
// console; the virtual size leaves room for a second monitor.
const char* const dummyConfiguration = R"(Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoAddGPU" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual 3840 2160
    EndSubSection
EndSection
)";

} // namespace

OwnXServer::OwnXServer(const std::string& geometry, const std::vector<ServerMode>& modes) {
    if (start("Xvfb -displayfd 1 -nolisten tcp -screen 0 " + geometry)) {
        addModes(modes);
        screen = askServer(display());
    }
}

OwnXServer::OwnXServer(const SecondMonitor& second) {
    const std::filesystem::path configuration = scratch.path() / "xorg.conf";
    writeBytes(configuration, dummyConfiguration);
    // -sharevts and -novtswitch: no virtual terminal of the machine is taken over.
    if (start("Xorg -displayfd 1 -quiet -noreset -nolisten tcp -novtswitch -sharevts -config " +
              configuration.string() + " -logfile " + (scratch.path() / "Xorg.log").string())) {
        addSecondMonitor(second.mode);
        screen = askServer(display());
    }
}

OwnXServer::~OwnXServer() {
    connection.reset();
    if (server) {
        // Terminated, not killed: it then removes its socket and lock file.
        server->sendSignal(SIGTERM);
        server->wait(30s);
    }
}

bool OwnXServer::start(const std::string& command) {
    server.emplace(ChildProcess::Options{{"/bin/sh", "-c", "exec " + command}, "", {}, false});
    // The server writes its display number once it takes connections.
    if (!server->waitForOutput("\n", 30s)) {
        ADD_FAILURE() << command << " did not start: " << server->output();
        return false;
    }
    name = ":" + server->output().substr(0, server->output().find('\n'));
    connection = openDisplay(name.c_str());
    if (connection == nullptr) {
        ADD_FAILURE() << "no connection to " << name;
        return false;
    }
    return true;
}

void OwnXServer::addModes(const std::vector<ServerMode>& modes) {
    if (modes.empty()) {
        return;
    }
    Display* x = display();
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, DefaultRootWindow(x));
    RROutput output = resources->outputs[0];
    XRROutputInfo* info = XRRGetOutputInfo(x, resources, output);
    EXPECT_EQ(refusalsOf(x,
                         [&] {
                             std::vector<RRMode> made;
                             for (const ServerMode& mode : modes) {
                                 made.push_back(createMode(x, mode));
                                 XRRAddOutputMode(x, output, made.back());
                             }
                             XRRSetCrtcConfig(x, resources, info->crtc, CurrentTime, 0, 0, made.front(),
                                              RR_Rotate_0, &output, 1);
                         }),
              0)
        << "the server refused a mode";
    XRRFreeOutputInfo(info);
    XRRFreeScreenResources(resources);
}

void OwnXServer::addSecondMonitor(const ServerMode& mode) {
    Display* x = display();
    const Window root = DefaultRootWindow(x);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root);
    XRROutputInfo* firstOutput = XRRGetOutputInfo(x, resources, resources->outputs[0]);
    XRRCrtcInfo* first = XRRGetCrtcInfo(x, resources, firstOutput->crtc);
    RROutput output = resources->outputs[1];
    XRROutputInfo* info = XRRGetOutputInfo(x, resources, output);
    const int width = static_cast<int>(first->width) + mode.width;
    const int height = std::max(static_cast<int>(first->height), mode.height);
    EXPECT_EQ(refusalsOf(x,
                         [&] {
                             const RRMode made = createMode(x, mode);
                             XRRAddOutputMode(x, output, made);
                             // At 96 dots per inch, as the server reckons a screen of no known size.
                             XRRSetScreenSize(x, root, width, height, width * 254 / 960, height * 254 / 960);
                             XRRSetCrtcConfig(x, resources, info->crtcs[0], CurrentTime,
                                              static_cast<int>(first->width), 0, made, RR_Rotate_0, &output,
                                              1);
                         }),
              0)
        << "the server refused the second monitor";
    XRRFreeOutputInfo(info);
    XRRFreeCrtcInfo(first);
    XRRFreeOutputInfo(firstOutput);
    XRRFreeScreenResources(resources);
    // The driver reports an output connected once it shows a mode, but only when it is asked to look.
    XRRFreeScreenResources(XRRGetScreenResources(x, root));
}

} // namespace TestSupport
