#include "DemoApp.h"
#include "Globals.h"

#include "core/Monitor.h"
#include "core/Window.h"

#include <GLFW/glfw3.h>
#include <fcntl.h>
#include <fmt/core.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char* const displayRetorts[7] = {
    "come again?",
    "what's that?",
    "you serious?",
    "oh, come on!",
    "you don't say!?",
    "pick something already!",
    "ok, windowed mode it is. You've had your chance.",
};

struct DisplayChoice {
    std::optional<Vantor::Core::Monitor> monitor; // none: windowed mode
    float gamma;
};

struct SizeKeyword {
    const char* name;
    uint32_t width;
    uint32_t height;
};

const SizeKeyword sizeKeywords[] = {
    {"720p", 1280, 720},   {"1080p", 1920, 1080}, {"1440p", 2560, 1440},
    {"2160p", 3840, 2160}, {"360p", 640, 360},
};

void printBanner() {
    std::printf("Kelvane25 - a real-time demo on the Vantor engine\n");
    std::printf("Escape quits.\n");
    std::printf("\n");
}

std::string modeText(const GLFWvidmode& mode) {
    return fmt::format("{}x{} @{}Hz (RGB{}{}{})", mode.width, mode.height, mode.refreshRate, mode.redBits,
                       mode.greenBits, mode.blueBits);
}

// End of input reads as an empty answer, so the dialogue never waits once input has ended.
std::string readAnswer() {
    std::string line;
    if (!std::getline(std::cin, line)) {
        return {};
    }
    return line;
}

DisplayChoice chooseDisplay() {
    std::printf("Select display (enter its number and press ENTER):\n");
    std::printf("--------------------------------------------------\n");
    std::vector<Vantor::Core::Monitor> monitors = Vantor::Core::Window::getMonitorInfo();
    const int count = static_cast<int>(monitors.size());

    std::printf(" 0) Windowed mode\n");
    for (int k = 1; k <= count; ++k) {
        const Vantor::Core::Monitor& monitor = monitors[static_cast<size_t>(k - 1)];
        fmt::print("{:2}) {} ({}mm x {}mm)\n", k, monitor.name, monitor.widthMM, monitor.heightMM);
        fmt::print("    Supported modes:\n");
        fmt::print("     * {}\n", modeText(monitor.currentMode));
        for (const GLFWvidmode& mode : monitor.modes) {
            fmt::print("       {}\n", modeText(mode));
        }
        fmt::print("\n");
    }

    int selection = 0;
    for (const char* retort : displayRetorts) {
        std::printf(">");
        std::fflush(stdout);
        std::string line = readAnswer();
        if (line.empty()) {
            break;
        }
        std::istringstream in(line);
        int number = 0;
        if (in >> number && number >= 0 && number <= count) {
            selection = number;
            break;
        }
        std::printf("%s\n", retort);
    }

    DisplayChoice choice{std::nullopt, g_GammaAdjust};
    fmt::print("\nEnter gamma correction or just ENTER to use default ({})\n>", g_GammaAdjust);
    std::fflush(stdout);
    std::string line = readAnswer();
    if (!line.empty()) {
        std::istringstream in(line);
        float gamma = 0.0f;
        if (!(in >> gamma) || gamma < 0.0f || gamma > 2.0f) {
            fmt::print("That value seems bizarre, I'm gonna go with {}\n", g_GammaAdjust);
        } else {
            choice.gamma = gamma;
        }
    }

    if (selection >= 1) {
        choice.monitor = monitors[static_cast<size_t>(selection - 1)];
    }
    return choice;
}

int listMonitors() {
    std::vector<Vantor::Core::Monitor> monitors = Vantor::Core::Window::getMonitorInfo();
    std::printf("Available monitors: %zu\n", monitors.size());
    for (Vantor::Core::Monitor& monitor : monitors) {
        std::printf("------------------------------\n");
        std::fflush(stdout);
        monitor.print();
    }
    return 1;
}

int runDemo(int argc, char** argv) {
    printBanner();
    if (glfwInit() != GLFW_TRUE) {
        return 1;
    }

    std::optional<Vantor::Core::Monitor> monitor;
    if (argc > 1) {
        const std::string first = argv[1];
        bool sizeKeyword = false;
        for (const SizeKeyword& keyword : sizeKeywords) {
            if (first == keyword.name) {
                g_ScreenWidth = keyword.width;
                g_ScreenHeight = keyword.height;
                sizeKeyword = true;
                break;
            }
        }
        if (!sizeKeyword && first == "info") {
            return listMonitors();
        }
        if (argc >= 3 && first == "fullscreen") {
            monitor = Vantor::Core::Window::getMonitor(argv[2]);
        } else if (!sizeKeyword) {
            // A keyword or a monitor name is no gamma value: those forms keep the default.
            g_GammaAdjust = static_cast<float>(std::strtod(argv[1], nullptr));
        }
    } else if (argc == 1) {
        DisplayChoice choice = chooseDisplay();
        g_GammaAdjust = choice.gamma;
        monitor = choice.monitor;
    }

    DemoApp* app = nullptr;
    if (monitor) {
        std::printf("Using monitor '%s'\n", monitor->name.c_str());
        g_ScreenWidth = static_cast<uint32_t>(monitor->currentMode.width);
        g_ScreenHeight = static_cast<uint32_t>(monitor->currentMode.height);
        app = new DemoApp(*monitor, "Demo");
    } else {
        app = new DemoApp(static_cast<int>(g_ScreenWidth), static_cast<int>(g_ScreenHeight), "Demo");
    }

    std::printf("Resolution: %d x %d\n", g_ScreenWidth, g_ScreenHeight);
    std::printf("Gamma adjust: %.2f\n", g_GammaAdjust);

    bool ready = false;
    try {
        ready = app->init();
        app->run();
        app->shutdown();
    } catch (const std::exception& error) {
        // Reported before the teardown, which then goes without a word: the error is the last line.
        ErrorMsg(error.what());
        delete app;
        return 1;
    }
    delete app;

    std::printf("Exit.\n");
    return ready ? 0 : 1;
}

// A launcher may start the program with a standard descriptor closed. The next file or connection opened
// would take that number, and the progress lines would be written into it: into the X connection, which
// then never answers. Each closed one reads or writes nothing instead.
void openClosedStandardDescriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            // The lowest free number: this one, since those below it are open by now.
            open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    openClosedStandardDescriptors();
    // Progress lines reach a pipe as they happen, not when the buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return runDemo(argc, argv);
    } catch (const std::exception& error) {
        // A constructor that failed part-way has released what it had made.
        ErrorMsg(error.what());
        return 1;
    }
}
