#include "ChildProcess.h"

#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::ChildProcess;

namespace {

ChildProcess::Options demo(std::vector<std::string> args) {
    ChildProcess::Options options;
    options.args = {DEMO_BINARY};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.workingDirectory = DEMO_WORKING_DIRECTORY;
    return options;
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

// The size of the child's window as the X server has it, once the window is there; none when no window
// came within the time.
std::optional<std::pair<int, int>> windowSize(const ChildProcess& child, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string window = TestSupport::windowOf(child);
        const std::string geometry =
            window.empty() ? "" : TestSupport::shellOutput("xdotool getwindowgeometry --shell " + window);
        std::smatch match;
        if (std::regex_search(geometry, match, std::regex("WIDTH=([0-9]+)\nHEIGHT=([0-9]+)\n"))) {
            return std::pair{std::stoi(match[1]), std::stoi(match[2])};
        }
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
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
        EXPECT_EQ(windowSize(child, 30s), std::pair(c.width, c.height));
        EXPECT_EQ(TestSupport::quitWithEscape(child), 0) << child.output();
    }
}

TEST(DemoCommandLine, FullscreenOnANamedMonitor) {
    const std::string name = firstMonitorName();
    ASSERT_FALSE(name.empty());
    for (const std::string& requested : {name, std::string("no such monitor")}) {
        ChildProcess child(demo({"fullscreen", requested}));
        EXPECT_TRUE(child.waitForOutput("Using monitor '" + name + "'\nResolution: ", 30s)) << child.output();
        EXPECT_TRUE(child.waitForOutput("Gamma adjust: 0.80\n", 30s)) << child.output();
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
        ASSERT_TRUE(child.waitForOutput("Gamma adjust: ", 30s)) << form << "\n" << child.output();
        std::this_thread::sleep_for(1500ms);
        ASSERT_EQ(TestSupport::quitWithEscape(child), 0) << form << "\n" << child.output();
        const std::string& out = child.output();
        EXPECT_NE(out.find("Shutdown...\n"), std::string::npos) << form;
        EXPECT_EQ(out.substr(out.size() - 6), "Exit.\n") << form;
        EXPECT_EQ(out.find("Validation"), std::string::npos) << form << "\n" << out;
    }
}

// A launcher or a service may start the demo with standard descriptors closed, or with output nobody can
// take: the demo must run and quit all the same. The shell hands its own process over to the demo.
TEST(DemoRun, RunsAndQuitsWithClosedOrFullStandardStreams) {
    const struct {
        const char* what;
        const char* redirections;
    } cases[] = {
        {"standard output closed", "360p >&-"},
        {"all three closed, the dialogue reading nothing", "<&- >&- 2>&-"},
        {"standard output full", "360p >/dev/full"},
    };
    for (const auto& c : cases) {
        ChildProcess::Options options = demo({});
        options.args = {"/bin/sh", "-c", std::string("exec \"$0\" ") + c.redirections, DEMO_BINARY};
        ChildProcess child(options);
        EXPECT_EQ(TestSupport::quitWithEscape(child), 0) << c.what;
    }
}

} // namespace
