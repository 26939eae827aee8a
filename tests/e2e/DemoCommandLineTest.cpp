#include "ChildProcess.h"
#include "Files.h"
#include "OwnXServer.h"
#include "ProcessDescriptors.h"
#include "ServerScreen.h"
#include "TemporaryDirectory.h"
#include "ValidationSettings.h"
#include "XDisplay.h"
#include "XWindows.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::ChildProcess;
using TestSupport::OwnXServer;
using TestSupport::Rectangle;
using TestSupport::ServerMode;
using TestSupport::ServerMonitor;
using TestSupport::ServerScreen;

namespace {

ChildProcess::Options demo(std::vector<std::string> args) {
    ChildProcess::Options options;
    options.args = {DEMO_BINARY};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workingDirectory = DEMO_WORKING_DIRECTORY;
    return options;
}

// The demo, started on an X server of the test's own.
ChildProcess::Options demoOn(const OwnXServer& x, std::vector<std::string> args) {
    ChildProcess::Options options = demo(std::move(args));
    options.extraEnvironment.push_back("DISPLAY=" + x.name);
    return options;
}

struct ShownWindow {
    uint32_t id;
    Rectangle rectangle;
    bool fullScreen;
};

// The child's window as last seen on `display` (the tests' own server when empty), asked again until
// `settled` holds for it or the time runs out: a program shows its window before it places it over a
// monitor. None when no window came.
std::optional<ShownWindow> windowAsSeen(
    const ChildProcess& child, std::chrono::seconds timeout, const std::string& display = {},
    const std::function<bool(const ShownWindow&)>& settled = [](const ShownWindow&) { return true; }) {
    std::optional<ShownWindow> seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const std::optional<uint32_t> window = TestSupport::visibleWindowOf(child.pid(), display)) {
            if (const std::optional<Rectangle> rectangle = TestSupport::windowRectangle(*window, display)) {
                seen = ShownWindow{*window, *rectangle, TestSupport::fullScreen(*window, display)};
                if (settled(*seen)) {
                    return seen;
                }
            }
        }
        std::this_thread::sleep_for(100ms);
    }
    return seen;
}

// The child's window covers `monitor`'s rectangle on the X server's screen, full screen; then Escape quits
// the child cleanly.
void expectFullScreenOnUntilEscape(ChildProcess& child, const OwnXServer& x, const ServerMonitor& monitor) {
    const Rectangle covered{monitor.x, monitor.y, monitor.width, monitor.height};
    const std::optional<ShownWindow> window = windowAsSeen(
        child, 30s, x.name, [&](const ShownWindow& w) { return w.rectangle == covered && w.fullScreen; });
    ASSERT_TRUE(window) << "no window\n" << child.output();
    EXPECT_EQ(window->rectangle, covered);
    EXPECT_TRUE(window->fullScreen) << "a window, not full screen";
    EXPECT_EQ(TestSupport::quitWithEscape(child, x.name), 0) << child.output();
    EXPECT_EQ(child.output().find("Validation"), std::string::npos) << child.output();
}

// The first monitor's name as the demo itself lists it.
std::string firstMonitorName() {
    ChildProcess info(demo({"info"}));
    info.wait(30s);
    std::smatch match;
    const std::string& out = info.output();
    if (std::regex_search(out, match, std::regex("\nName ([^\n]*)\n"))) {
        return match[1];
    }
    return {};
}

// Runs the dialogue with the given answers and returns everything up to the gamma line.
std::string dialogue(const std::string& answers) {
    ChildProcess child(demo({}));
    child.write(answers);
    child.closeInput();
    EXPECT_TRUE(child.waitForOutput("Gamma adjust: ", 30s)) << child.output();
    return child.output();
}

// Servers of 24 bits and of 16, where green has a depth of its own, each with modes of the test's beside the
// server's one: two of one area, two of one size at different rates, the current one neither first nor last.
const struct {
    const char* screen;
    std::vector<ServerMode> modes;
} ownServers[] = {
    {"1600x900x24", {{800, 600, 75}, {640, 480, 60}, {1280, 720, 50}, {800, 600, 60}, {1200, 400, 60}}},
    {"1600x900x16", {{1280, 720, 50}, {800, 600, 60}, {640, 480, 75}}},
};

// Runs `check` on each of the servers above, up and holding its modes.
void onEachOwnServer(const std::function<void(const OwnXServer&)>& check) {
    for (const auto& c : ownServers) {
        SCOPED_TRACE(c.screen);
        const OwnXServer x(c.screen, c.modes);
        if (x.display() == nullptr) {
            continue;
        }
        ASSERT_EQ(x.screen.monitors.size(), 1u);
        ASSERT_EQ(x.screen.monitors[0].modes.size(), c.modes.size() + 1) << "the server's own mode and ours";
        check(x);
    }
}

// The modes as GLFW lists them: it documents the order as by colour depth, then area, then width, then
// refresh rate. The modes of one screen share its depth.
std::vector<ServerMode> inGlfwOrder(std::vector<ServerMode> modes) {
    std::stable_sort(modes.begin(), modes.end(), [](const ServerMode& a, const ServerMode& b) {
        return std::tuple(a.width * a.height, a.width, a.refreshRate) <
               std::tuple(b.width * b.height, b.width, b.refreshRate);
    });
    return modes;
}

// A monitor's physical size in whole millimetres as GLFW gives it. Xvfb's outputs report none; GLFW then
// reckons with 96 dots per inch over the output's rectangle, the fraction cut off.
std::pair<int, int> physicalSize(const ServerMonitor& monitor) {
    if (monitor.widthMM > 0 && monitor.heightMM > 0) {
        return {monitor.widthMM, monitor.heightMM};
    }
    return {monitor.width * 254 / 960, monitor.height * 254 / 960};
}

TEST(DemoInfo, ListsTheMonitorsAndExitsWithStatusOne) {
    ChildProcess child(demo({"info"}));
    ASSERT_EQ(child.wait(30s), 1) << child.output();
    const std::string& out = child.output();
    // Banner, an empty line, then the count.
    EXPECT_EQ(out.find("\n\n"), out.find("\n\nAvailable monitors: 1\n"));
    EXPECT_NE(out.find("------------------------------\nName "), std::string::npos);
    EXPECT_TRUE(std::regex_search(out, std::regex("Current mode:\n[0-9]+x[0-9]+ R8G8B8 [0-9]+Hz\n")));
    EXPECT_NE(out.find("Supported modes:\n"), std::string::npos);
    EXPECT_EQ(out.find("Resolution:"), std::string::npos) << "no window may open";
}

// Every figure the listing gives is the X server's: name, physical size, current mode and modes.
TEST(DemoInfo, ListsWhatTheXServerHas) {
    onEachOwnServer([](const OwnXServer& x) {
        const ServerScreen& server = x.screen;

        const auto line = [&](const ServerMode& mode) {
            return std::to_string(mode.width) + "x" + std::to_string(mode.height) + " R" +
                   std::to_string(server.redBits) + "G" + std::to_string(server.greenBits) + "B" +
                   std::to_string(server.blueBits) + " " + std::to_string(mode.refreshRate) + "Hz\n";
        };
        std::string expected = "Available monitors: " + std::to_string(server.monitors.size()) + "\n";
        for (const ServerMonitor& monitor : server.monitors) {
            const auto [widthMM, heightMM] = physicalSize(monitor);
            expected += "------------------------------\nName " + monitor.name + "\nPhysical Width " +
                        std::to_string(widthMM) + "mm\nPhysical Height " + std::to_string(heightMM) +
                        "mm\n\nCurrent mode:\n" + line(monitor.current) + "\nSupported modes:\n";
            for (const ServerMode& mode : inGlfwOrder(monitor.modes)) {
                expected += line(mode);
            }
        }

        ChildProcess child(demoOn(x, {"info"}));
        ASSERT_EQ(child.wait(30s), 1) << child.output();
        const std::string& out = child.output();
        EXPECT_EQ(out.substr(std::min(out.find("Available monitors: "), out.size())), expected);
    });
}

// GLFW cannot start without an X server: the program ends after its banner, with no line of its own.
TEST(DemoInfo, WithoutADisplayOnlyTheBannerIsWrittenAndTheStatusIsOne) {
    ChildProcess::Options options = demo({"360p"});
    options.extraEnvironment.push_back("DISPLAY=");
    ChildProcess child(options);
    ASSERT_EQ(child.wait(30s), 1) << child.output();
    EXPECT_EQ(child.output(), "Kelvane25 - a real-time demo on the Vantor engine\nEscape quits.\n\n");
}

TEST(DemoDialogue, SevenBadAnswersGiveTheRetortsInOrderThenAWindow) {
    const std::string out = dialogue("abc\nabc\n-1\n99\nx\n7\n2147483648\n\n");
    const char* retorts[] = {"come again?",
                             "what's that?",
                             "you serious?",
                             "oh, come on!",
                             "you don't say!?",
                             "pick something already!",
                             "ok, windowed mode it is. You've had your chance."};
    size_t at = out.find(" 0) Windowed mode\n");
    ASSERT_NE(at, std::string::npos);
    for (const char* retort : retorts) {
        const size_t next = out.find(std::string(">") + retort + "\n", at);
        ASSERT_NE(next, std::string::npos) << retort << "\n" << out;
        at = next;
    }
    EXPECT_NE(out.find("\nEnter gamma correction or just ENTER to use default (0.8)\n>", at),
              std::string::npos);
    EXPECT_NE(out.find("Resolution: 800 x 600\nGamma adjust: 0.80\n"), std::string::npos);
    EXPECT_EQ(out.find("Using monitor"), std::string::npos);
}

TEST(DemoDialogue, ClosedInputAsksOnceAndTakesTheDefaults) {
    const std::string out = dialogue("");
    const std::string list = out.substr(out.find("Select display"));
    EXPECT_EQ(std::count(list.begin(), list.end(), '>'), 2) << "one display prompt and the gamma prompt";
    EXPECT_NE(
        out.find(">\nEnter gamma correction or just ENTER to use default (0.8)\n>Resolution: 800 x 600\n"
                 "Gamma adjust: 0.80\n"),
        std::string::npos)
        << out;
}

TEST(DemoDialogue, ListsMonitorsWithTheirModes) {
    const std::string out = dialogue("");
    EXPECT_TRUE(
        std::regex_search(out, std::regex(" 1\\) [^\n]+ \\([0-9]+mm x [0-9]+mm\\)\n    Supported modes:\n"
                                          "     \\* [0-9]+x[0-9]+ @[0-9]+Hz \\(RGB888\\)\n")))
        << out;
}

// The dialogue's list gives the X server's figures too: name, physical size, current mode and modes.
TEST(DemoDialogue, ListsWhatTheXServerHas) {
    onEachOwnServer([](const OwnXServer& x) {
        const ServerScreen& server = x.screen;

        const auto text = [&](const ServerMode& mode) {
            return std::to_string(mode.width) + "x" + std::to_string(mode.height) + " @" +
                   std::to_string(mode.refreshRate) + "Hz (RGB" + std::to_string(server.redBits) +
                   std::to_string(server.greenBits) + std::to_string(server.blueBits) + ")\n";
        };
        std::string expected = " 0) Windowed mode\n";
        for (size_t k = 1; k <= server.monitors.size(); ++k) {
            const ServerMonitor& monitor = server.monitors[k - 1];
            const auto [widthMM, heightMM] = physicalSize(monitor);
            expected += (k < 10 ? " " : "") + std::to_string(k) + ") " + monitor.name + " (" +
                        std::to_string(widthMM) + "mm x " + std::to_string(heightMM) +
                        "mm)\n    Supported modes:\n     * " + text(monitor.current);
            for (const ServerMode& mode : inGlfwOrder(monitor.modes)) {
                expected += "       " + text(mode);
            }
            expected += "\n";
        }
        expected += ">";

        // The answer is never given: the list is all this needs, and no window opens on this server.
        ChildProcess child(demoOn(x, {}));
        ASSERT_TRUE(child.waitForOutput("\n>", 30s)) << child.output();
        const std::string& out = child.output();
        const size_t list = std::min(out.find(" 0) "), out.size());
        EXPECT_EQ(out.substr(list, out.find('>', list) + 1 - list), expected);
    });
}

// Each number from 1 to the last monitor's is taken at once and gives full screen on that monitor: the
// window covers the monitor's rectangle on the X server's screen. The server is one of the test's own with a
// second monitor, of a size of its own, so that a dialogue that always takes the first one fails.
TEST(DemoDialogue, EachMonitorNumberGivesFullScreenOnThatMonitor) {
    const OwnXServer x(TestSupport::SecondMonitor{{800, 600, 60}});
    ASSERT_NE(x.display(), nullptr);
    const ServerScreen& server = x.screen;
    ASSERT_EQ(server.monitors.size(), 2u);

    for (size_t k = 1; k <= server.monitors.size(); ++k) {
        SCOPED_TRACE("monitor " + std::to_string(k));
        ChildProcess child(demoOn(x, {}));
        child.write(std::to_string(k) + "\n\n");
        child.closeInput();
        ASSERT_TRUE(child.waitForOutput("Gamma adjust: ", 30s)) << child.output();
        const std::string& out = child.output();
        // The number right-aligned in two columns, then the name.
        const std::string number = (k < 10 ? " " : "") + std::to_string(k);
        std::smatch listed;
        ASSERT_TRUE(std::regex_search(out, listed,
                                      std::regex("\n" + number + "\\) ([^\n]*) \\([0-9]+mm x [0-9]+mm\\)\n")))
            << out;
        const auto monitor = std::find_if(server.monitors.begin(), server.monitors.end(),
                                          [&](const ServerMonitor& m) { return m.name == listed[1]; });
        ASSERT_NE(monitor, server.monitors.end()) << listed[1] << " is no monitor of the X server";
        // The list ends with an empty line; the one prompt is followed by the gamma prompt, no retort.
        EXPECT_NE(out.find("\n\n>\nEnter gamma correction"), std::string::npos) << out;
        EXPECT_NE(out.find("Using monitor '" + monitor->name +
                           "'\nResolution: " + std::to_string(monitor->current.width) + " x " +
                           std::to_string(monitor->current.height) + "\n"),
                  std::string::npos)
            << out;
        expectFullScreenOnUntilEscape(child, x, *monitor);
    }
}

// The number after the last monitor's selects nothing: the attempt's retort and the prompt again.
TEST(DemoDialogue, TheNumberAfterTheLastMonitorIsRefused) {
    const TestSupport::Connection display = TestSupport::openDisplay();
    ASSERT_NE(display, nullptr);
    const size_t count = TestSupport::askServer(display.get()).monitors.size();

    const std::string out = dialogue(std::to_string(count + 1) + "\n\n");
    EXPECT_NE(out.find("\n\n>come again?\n>\nEnter gamma correction"), std::string::npos) << out;
    EXPECT_NE(out.find("Resolution: 800 x 600\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Using monitor"), std::string::npos) << out;
}

TEST(DemoDialogue, GammaAnswers) {
    struct Case {
        const char* answer;
        const char* gammaLine;
        bool fallBack;
    };
    const Case cases[] = {
        {"\n", "Gamma adjust: 0.80", false},   {"1.5\n", "Gamma adjust: 1.50", false},
        {"2\n", "Gamma adjust: 2.00", false},  {"0\n", "Gamma adjust: 0.00", false},
        {"2.5\n", "Gamma adjust: 0.80", true}, {"-0.1\n", "Gamma adjust: 0.80", true},
        {"x\n", "Gamma adjust: 0.80", true},
    };
    for (const Case& c : cases) {
        const std::string out = dialogue(std::string("0\n") + c.answer);
        EXPECT_NE(out.find(c.gammaLine), std::string::npos) << c.answer << out;
        EXPECT_EQ(out.find("That value seems bizarre, I'm gonna go with 0.8\n") != std::string::npos,
                  c.fallBack)
            << c.answer;
        EXPECT_EQ(out.find("come again?"), std::string::npos) << "0 is accepted at once";
    }
}

TEST(DemoCommandLine, AnyOtherFirstArgumentIsTheGammaInAnOrdinaryWindow) {
    struct Case {
        std::vector<std::string> args;
        const char* lines;
    };
    const Case cases[] = {
        {{"1.2"}, "Resolution: 800 x 600\nGamma adjust: 1.20\n"},
        {{"abc"}, "Resolution: 800 x 600\nGamma adjust: 0.00\n"},
        {{"fullscreen"}, "Resolution: 800 x 600\nGamma adjust: 0.00\n"},
    };
    for (const Case& c : cases) {
        ChildProcess child(demo(c.args));
        EXPECT_TRUE(child.waitForOutput(c.lines, 30s)) << c.args[0] << "\n" << child.output();
    }
}

// Each size keyword opens a window of its size, even one larger than the screen, and keeps the default
// gamma.
TEST(DemoCommandLine, SizeKeywordsOpenWindowsOfTheirSize) {
    const struct {
        const char* keyword;
        int width;
        int height;
    } cases[] = {
        {"360p", 640, 360},    {"720p", 1280, 720},   {"1080p", 1920, 1080},
        {"1440p", 2560, 1440}, {"2160p", 3840, 2160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        ChildProcess child(demo({c.keyword}));
        child.closeInput();
        const std::string lines = "Resolution: " + std::to_string(c.width) + " x " +
                                  std::to_string(c.height) + "\nGamma adjust: 0.80\n";
        EXPECT_TRUE(child.waitForOutput(lines, 30s)) << child.output();
        const std::optional<ShownWindow> window = windowAsSeen(child, 30s);
        ASSERT_TRUE(window) << child.output();
        EXPECT_EQ(std::pair(window->rectangle.width, window->rectangle.height), std::pair(c.width, c.height));
        EXPECT_EQ(TestSupport::quitWithEscape(child), 0) << child.output();
        EXPECT_EQ(child.output().find("Validation"), std::string::npos) << child.output();
    }
}

// Full screen on the monitor of the name given, each of two, and on the first one (the X server's primary
// output, which GLFW lists first) when no monitor has that name. On a server of the test's own whose second
// monitor has a size of its own, so that a look-up that takes the wrong one fails.
TEST(DemoCommandLine, FullscreenOnANamedMonitor) {
    const OwnXServer x(TestSupport::SecondMonitor{{800, 600, 60}});
    ASSERT_NE(x.display(), nullptr);
    const std::vector<ServerMonitor>& monitors = x.screen.monitors;
    ASSERT_EQ(monitors.size(), 2u);
    const struct {
        std::string requested;
        const ServerMonitor& monitor;
    } cases[] = {
        {monitors[0].name, monitors[0]}, {monitors[1].name, monitors[1]}, {"no such monitor", monitors[0]}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        ChildProcess child(demoOn(x, {"fullscreen", c.requested}));
        child.closeInput();
        EXPECT_TRUE(child.waitForOutput(
            "Using monitor '" + c.monitor.name + "'\nResolution: " + std::to_string(c.monitor.current.width) +
                " x " + std::to_string(c.monitor.current.height) + "\nGamma adjust: 0.80\n",
            30s))
            << child.output();
        expectFullScreenOnUntilEscape(child, x, c.monitor);
    }
}

// The engine comes up, presents and goes down cleanly, windowed and full screen, with the validation
// layer watching (it writes to the demo's own output).
TEST(DemoRun, EscapeEndsTheLoopAndTheProgramShutsDownCleanly) {
    const std::string monitor = firstMonitorName();
    const std::vector<std::vector<std::string>> forms = {{}, {"360p"}, {"fullscreen", monitor}};
    for (const std::vector<std::string>& args : forms) {
        const std::string form = args.empty() ? "dialogue" : args[0];
        ChildProcess child(demo(args));
        child.closeInput();
        // The frame loop runs once the set-up is done, which may take long on a busy machine.
        ASSERT_TRUE(child.waitForOutput("OK!\n", 60s)) << form << "\n" << child.output();
        ASSERT_EQ(TestSupport::quitWithEscape(child), 0) << form << "\n" << child.output();
        const std::string& out = child.output();
        EXPECT_NE(out.find("Shutdown...\n"), std::string::npos) << form;
        EXPECT_EQ(out.substr(out.size() - 6), "Exit.\n") << form;
        EXPECT_EQ(out.find("Validation"), std::string::npos) << form << "\n" << out;
    }
}

// Full screen, the demo holds the pointer in its window and hides the cursor, so that neither can stray over
// the picture: another client's grab of the pointer is refused and the cursor shown there has no pixel that
// shows. A window leaves both to the user, the pointer moved over it. On a server of the test's own, where no
// other test's demo holds the pointer.
TEST(DemoRun, FullScreenHoldsThePointerAndHidesTheCursorAndAWindowLeavesThem) {
    const OwnXServer x("1280x720x24", {});
    ASSERT_NE(x.display(), nullptr);
    ASSERT_EQ(x.screen.monitors.size(), 1u);
    const struct {
        const char* what;
        std::vector<std::string> args;
        bool fullScreen;
    } cases[] = {
        // The windowed one first: a demo that has ended may hold the pointer a little longer, until the
        // server has seen it go.
        {"windowed", {"360p"}, false},
        {"full screen", {"fullscreen", x.screen.monitors[0].name}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ChildProcess child(demoOn(x, c.args));
        child.closeInput();
        // Asked once the window is made and the set-up done: asking holds the pointer for a moment, which
        // would make the demo's own grab fail if it came then.
        ASSERT_TRUE(child.waitForOutput("OK!\n", 60s)) << child.output();
        const std::optional<ShownWindow> window = windowAsSeen(child, 30s, x.name);
        ASSERT_TRUE(window) << child.output();
        if (!c.fullScreen) {
            ASSERT_TRUE(TestSupport::movePointerInto(window->id, x.name));
        }
        std::optional<bool> held = TestSupport::pointerHeld(x.name);
        std::optional<bool> shown = TestSupport::cursorShown(x.name);
        // Full screen, asked again for a while: a window manager gives the window the focus, with which the
        // demo takes the pointer, in its own time.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (c.fullScreen && (held != true || shown != false) &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(100ms);
            held = TestSupport::pointerHeld(x.name);
            shown = TestSupport::cursorShown(x.name);
        }
        EXPECT_EQ(held, c.fullScreen) << "the pointer held";
        EXPECT_EQ(shown, !c.fullScreen) << "the cursor shown";
        EXPECT_EQ(TestSupport::quitWithEscape(child, x.name), 0) << child.output();
        EXPECT_EQ(child.output().find("Validation"), std::string::npos) << child.output();
    }
}

// A launcher or a service may start the demo with standard descriptors closed, or with output nobody can
// take: the demo must run and quit all the same, each closed descriptor open on /dev/null for the way it
// is used, so that no file or connection the demo opens takes its number. The shell hands its own process
// over to the demo.
TEST(DemoRun, RunsAndQuitsWithClosedOrFullStandardStreams) {
    const struct {
        const char* what;
        const char* redirections;
        std::array<const char*, 3> descriptors; // standard input, output and error while the demo runs
    } cases[] = {
        {"standard input closed, the dialogue reading nothing",
         "<&-",
         {"/dev/null, read", "pipe, write", "pipe, write"}},
        {"standard output closed", "360p >&-", {"pipe, read", "/dev/null, write", "pipe, write"}},
        {"standard error closed", "360p 2>&-", {"pipe, read", "pipe, write", "/dev/null, write"}},
        {"all three closed, the dialogue reading nothing",
         "<&- >&- 2>&-",
         {"/dev/null, read", "/dev/null, write", "/dev/null, write"}},
        {"standard output full", "360p >/dev/full", {"pipe, read", "/dev/full, write", "pipe, write"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestSupport::TemporaryDirectory scratch;
        ChildProcess::Options options = demo({});
        options.args = {"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirections, DEMO_BINARY};
        options.mergeStderr = true;
        if (const std::optional<std::string> settings = TestSupport::validationLogSetting(scratch.path())) {
            options.extraEnvironment.push_back(*settings);
        }
        ChildProcess child(options);
        // Its window shows the demo well past its start, where it fills in the descriptors it lacks.
        ASSERT_TRUE(windowAsSeen(child, 30s)) << child.output();
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
            EXPECT_EQ(TestSupport::descriptor(child.pid(), fd), c.descriptors[fd]) << "descriptor " << fd;
        }
        EXPECT_EQ(TestSupport::quitWithEscape(child), 0) << child.output();

        const std::filesystem::path log = scratch.path() / "validation.log";
        if (TestSupport::validationLayerOn()) {
            EXPECT_TRUE(std::filesystem::exists(log)) << "the validation layer did not watch";
        }
        const std::string messages = TestSupport::readBytes(log);
        EXPECT_EQ(messages.find("Validation"), std::string::npos) << messages;
    }
}

} // namespace
