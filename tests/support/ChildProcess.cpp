#include "ChildProcess.h"

#include "XWindows.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace TestSupport {

namespace {

// Through the system calls: the C library of Debian 12 declares its pidfd functions for C++ without C
// linkage.
int pidfdOpen(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

bool pidfdSendSignal(int pidFd, int number) {
    return syscall(SYS_pidfd_send_signal, pidFd, number, nullptr, 0) == 0;
}

// The exit status of a child that has ended, seen without reaping it; none while it runs, and once
// something else has reaped it.
std::optional<int> endedStatus(int pidFd) {
    siginfo_t info{};
    if (waitid(P_PIDFD, static_cast<id_t>(pidFd), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        info.si_pid == 0) {
        return std::nullopt;
    }
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

} // namespace

ChildProcess::ChildProcess(const Options& options) {
    int inPipe[2];
    int outPipe[2];
    if (pipe(inPipe) != 0 || pipe(outPipe) != 0) {
        throw std::runtime_error("pipe failed");
    }
    // A test must not die of SIGPIPE when the child stops reading before its input is written.
    signal(SIGPIPE, SIG_IGN);

    child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        if (options.ownProcessGroup) {
            setpgid(0, 0);
        }
        dup2(inPipe[0], STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        if (options.mergeStderr) {
            dup2(outPipe[1], STDERR_FILENO);
        }
        close(inPipe[0]);
        close(inPipe[1]);
        close(outPipe[0]);
        close(outPipe[1]);
        if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) {
            _exit(127);
        }
        for (const std::string& assignment : options.extraEnvironment) {
            putenv(strdup(assignment.c_str()));
        }
        std::vector<char*> argv;
        for (const std::string& arg : options.args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        execve(argv[0], argv.data(), environ);
        _exit(127);
    }
    // Unreaped, the child cannot have given its number away yet.
    pidFd = pidfdOpen(child);
    if (pidFd < 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        throw std::runtime_error("pidfd_open failed");
    }
    // Set on both sides, so that the group is there before either goes on.
    group = options.ownProcessGroup;
    if (group) {
        setpgid(child, child);
    }
    close(inPipe[0]);
    close(outPipe[1]);
    inFd = inPipe[1];
    outFd = outPipe[0];
    fcntl(outFd, F_SETFL, fcntl(outFd, F_GETFL) | O_NONBLOCK);
}

ChildProcess::~ChildProcess() {
    closeInput();
    // Only a child not yet reaped is signalled: the ids of a reaped one and of its group may be another
    // process's by now. It is reaped nowhere else in this object, but another waiter in this process may
    // have reaped it (a subreaper's waitpid(-1)).
    siginfo_t info{};
    if (waitid(P_PIDFD, static_cast<id_t>(pidFd), &info, WEXITED | WNOHANG | WNOWAIT) == 0) {
        if (group) {
            kill(-child, SIGKILL);
        }
        if (info.si_pid == 0) {
            pidfdSendSignal(pidFd, SIGKILL);
        }
        waitid(P_PIDFD, static_cast<id_t>(pidFd), &info, WEXITED);
    }
    close(pidFd);
    if (outFd >= 0) {
        close(outFd);
    }
}

void ChildProcess::write(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(inFd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void ChildProcess::closeInput() {
    if (inFd >= 0) {
        close(inFd);
        inFd = -1;
    }
}

bool ChildProcess::readSome(std::chrono::milliseconds timeout) {
    pollfd fd{outFd, POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(timeout.count())) <= 0) {
        return false;
    }
    char buffer[4096];
    ssize_t n = read(outFd, buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    out.append(buffer, static_cast<size_t>(n));
    return true;
}

bool ChildProcess::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.find(text) == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        if (!readSome(std::min(left, std::chrono::milliseconds(100)))) {
            if (!status) {
                status = endedStatus(pidFd);
            }
            if (status) {
                while (readSome(std::chrono::milliseconds(0))) {
                }
                return out.find(text) != std::string::npos;
            }
        }
    }
    return true;
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!status) {
        readSome(std::chrono::milliseconds(50));
        status = endedStatus(pidFd);
        if (status) {
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
    }
    while (readSome(std::chrono::milliseconds(0))) {
    }
    return status;
}

bool ChildProcess::sendSignal(int number) {
    return pidfdSendSignal(pidFd, number);
}

std::optional<int> quitWithEscape(ChildProcess& child, const std::string& display) {
    using namespace std::chrono_literals;
    for (int attempt = 0; attempt < 60; ++attempt) {
        sendKey(child.pid(), escapeKey, display);
        if (std::optional<int> status = child.wait(1s)) {
            return status;
        }
    }
    return std::nullopt;
}

int shell(const std::string& command) {
    int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

} // namespace TestSupport
