#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace TestSupport {

// A program started by a test the way a user starts it: arguments, a working directory, optional
// extra environment, standard input through a pipe, standard output (and standard error) captured.
// The child is reaped only by the destructor, so that its process id, and its group's, stay its own while
// the object lives: an id that a test looks up or signals is never another program's.
class ChildProcess {
public:
    struct Options {
        std::vector<std::string> args; // args[0] is the program
        std::string workingDirectory;
        std::vector<std::string> extraEnvironment; // "NAME=value"
        bool mergeStderr = false;
        // The child leads a process group of its own, which the destructor ends whole: what the child
        // started (a server, a program it waits for) goes with it.
        bool ownProcessGroup = false;
    };

    explicit ChildProcess(const Options& options);
    ~ChildProcess();

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void write(const std::string& text);
    void closeInput();

    // Reads output until it contains `text` or the time runs out; true when it was found.
    bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout);
    // Waits for the exit and returns the exit status; none when the time ran out (the child runs on until
    // the object is destroyed, which kills it).
    std::optional<int> wait(std::chrono::milliseconds timeout);
    // Sends the signal to the child itself, never to a process that took its id; false once it is reaped.
    bool sendSignal(int number);

    const std::string& output() const { return out; }
    pid_t pid() const { return child; }

private:
    bool readSome(std::chrono::milliseconds timeout);

    pid_t child = -1;
    int pidFd = -1; // the child itself, whatever takes its id once it is reaped
    bool group = false;
    int inFd = -1;
    int outFd = -1;
    std::string out;
    std::optional<int> status;
};

// Presses Escape in the child's window until the child ends, and returns its exit status (none when it
// does not end). The window is found by the process that owns it, in the same step as the key is sent, so
// parallel tests do not send each other keys; a key that arrives before the program listens for it is lost,
// as it would be for a user.
// `display` names the X server; empty for $DISPLAY.
std::optional<int> quitWithEscape(ChildProcess& child, const std::string& display = {});

// Runs a shell command line and returns its exit status (for lame, import and the like).
int shell(const std::string& command);

} // namespace TestSupport
