#include "ChildProcess.h"
#include "BoundedChild.h"
#include "Files.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

using namespace std::chrono_literals;
using TestSupport::ChildProcess;

namespace {

// Runs `scenario` as the first process of a PID namespace of its own, where this test hands out the
// numbers: the next process made there gets the number after the one written to ns_last_pid. Returns the
// scenario's problem, empty when there is none.
std::string inOwnPidNamespace(const std::function<std::string()>& scenario) {
    if (unshare(CLONE_NEWPID) != 0) {
        return std::string("no PID namespace of its own: ") + std::strerror(errno);
    }
    int report[2];
    if (pipe(report) != 0) {
        return "pipe failed";
    }
    const pid_t first = fork();
    if (first == 0) {
        close(report[0]);
        // The bound ends the parent; the first process of a namespace ignores every other signal.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        std::string problem;
        try {
            problem = scenario();
        } catch (const std::exception& error) {
            problem = error.what();
        }
        const ssize_t written = write(report[1], problem.data(), problem.size());
        _exit(written == static_cast<ssize_t>(problem.size()) ? 0 : 1);
    }
    close(report[1]);
    std::string problem;
    char buffer[512];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;) {
        problem.append(buffer, static_cast<size_t>(n));
    }
    close(report[0]);
    int status = 0;
    if (waitpid(first, &status, 0) != first || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        problem += " (the scenario did not end normally)";
    }
    return problem;
}

// Whether this process may make PID namespaces: as root, unless the machine forbids them.
bool pidNamespacesAllowed() {
    const pid_t probe = fork();
    if (probe == 0) {
        _exit(unshare(CLONE_NEWPID) == 0 ? 0 : 1);
    }
    int status = 0;
    return waitpid(probe, &status, 0) == probe && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A process that takes the number after `last` where it is free, leads a process group of that number and
// waits to be ended; returned once its group is made.
pid_t bystanderAfter(pid_t last) {
    TestSupport::writeBytes("/proc/sys/kernel/ns_last_pid", std::to_string(last));
    int ready[2];
    if (pipe(ready) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t bystander = fork();
    if (bystander == 0) {
        setpgid(0, 0);
        close(ready[0]);
        close(ready[1]);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char ignored;
    // The end of the pipe: the bystander has closed its side, after making its group.
    while (read(ready[0], &ignored, 1) > 0) {
    }
    close(ready[0]);
    return bystander;
}

// Which signal ends `process` once this process asks it to end with SIGTERM: SIGKILL when it had been
// killed already. A kill has fixed the process's end by the time kill() returns, so a later signal does not
// change it. Zero when the process is no child of this one, or no longer one.
int signalThatEnds(pid_t process) {
    kill(process, SIGTERM);
    int status = 0;
    if (waitpid(process, &status, 0) != process) {
        return 0;
    }
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

enum class Ending { SeenByWait, SeenByWaitForOutput, ReapedByAnotherWaiter, RunningOn };

struct Case {
    const char* what;
    Ending ending;
    bool ownProcessGroup;
};

// What went wrong for the case: a process that takes the child's number before the object goes must live
// on after it.
std::string problemWithNumberTaken(const Case& c) {
    std::optional<ChildProcess> child;
    ChildProcess::Options options;
    options.args = {"/bin/sh", "-c", c.ending == Ending::RunningOn ? "exec sleep 600" : "exit 0"};
    options.ownProcessGroup = c.ownProcessGroup;
    child.emplace(options);
    const pid_t number = child->pid();
    switch (c.ending) {
    case Ending::SeenByWait:
        if (child->wait(60s) != 0) {
            return "the child did not end";
        }
        break;
    case Ending::SeenByWaitForOutput:
        if (child->waitForOutput("never written", 60s)) {
            return "output that was never written";
        }
        break;
    case Ending::ReapedByAnotherWaiter:
        // As a subreaper's waitpid(-1) takes every ended child of the process.
        if (waitpid(number, nullptr, 0) != number) {
            return "the child could not be reaped";
        }
        break;
    case Ending::RunningOn:
        if (child->wait(0ms)) {
            return "the child ended";
        }
        break;
    }
    const pid_t bystander = bystanderAfter(number - 1);
    const bool reaped = c.ending == Ending::ReapedByAnotherWaiter;
    std::string problem;
    if (reaped && bystander != number) {
        return "no process could take the reaped child's number";
    }
    if (!reaped && bystander == number) {
        problem += "the child's number was free for another process while the object lived; ";
    }
    child.reset();

    if (!reaped && bystander != number) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(number), &info, WEXITED | WNOHANG) != -1 || errno != ECHILD) {
            problem += "the child was left unreaped; ";
        }
    }
    const int end = signalThatEnds(bystander);
    if (end == SIGKILL) {
        problem += "the object killed the process that took the child's number";
    } else if (end != SIGTERM) {
        problem += "the object reaped the process that took the child's number, or it ended otherwise";
    }
    return problem;
}

// A program ended is reaped only by the object's destructor, so that neither its number nor its group's
// can go to another process while the object lives, and the destructor signals neither once something else
// has reaped the child. The process that takes the number is killed by no one else: it runs in a PID
// namespace of the case's own.
TEST(ChildProcess, NoProcessThatTakesTheChildsNumberIsSignalled) {
    if (!pidNamespacesAllowed()) {
        GTEST_SKIP() << "PID namespaces are not allowed here";
    }
    const Case cases[] = {
        {"ended, seen by wait", Ending::SeenByWait, false},
        {"ended, seen by wait, own group", Ending::SeenByWait, true},
        {"ended, seen while its output was awaited", Ending::SeenByWaitForOutput, false},
        {"ended, seen while its output was awaited, own group", Ending::SeenByWaitForOutput, true},
        {"reaped by another waiter", Ending::ReapedByAnotherWaiter, false},
        {"reaped by another waiter, own group", Ending::ReapedByAnotherWaiter, true},
        {"running on", Ending::RunningOn, false},
        {"running on, own group", Ending::RunningOn, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_IN_BOUNDED_CHILD(60, inOwnPidNamespace([&] { return problemWithNumberTaken(c); }));
    }
}

// What went wrong: the group's member that its leader left must end with the object.
std::string problemWithMemberLeft() {
    ChildProcess::Options options;
    options.args = {"/bin/sh", "-c", "sleep 600 & echo $!"};
    options.ownProcessGroup = true;
    std::optional<ChildProcess> child;
    child.emplace(options);
    if (child->wait(60s) != 0) {
        return "the group's leader did not end";
    }
    // Its parent gone, the member is this process's child, the namespace's first.
    const pid_t member = static_cast<pid_t>(std::stol(child->output()));
    child.reset();
    return signalThatEnds(member) == SIGKILL ? "" : "the member outlived the object";
}

// The group goes whole with the object also where its leader ended first, as a shell that started a
// server in the background does.
TEST(ChildProcess, OwnGroupEndsWithTheObjectAfterItsLeader) {
    if (!pidNamespacesAllowed()) {
        GTEST_SKIP() << "PID namespaces are not allowed here";
    }
    EXPECT_IN_BOUNDED_CHILD(60, inOwnPidNamespace(problemWithMemberLeft));
}

} // namespace
