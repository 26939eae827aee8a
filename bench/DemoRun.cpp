// Runs a demo binary as a user would (an 800 x 600 window, gamma argument), with the test build of the
// audio library as its clock and the frame probe preloaded, and reports whole-program figures:
//   demo_run <demo binary> <probe library> <audio control folder> <seconds of play> [RSS sample second]...
// The music clock stands at 0 until the first frame is presented, then runs in real time; after the
// given seconds of play Escape is pressed. Figures go to standard output as "name value" lines.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void writeWhole(const fs::path& path, const std::string& text) {
    const fs::path temporary = path.string() + ".part";
    std::ofstream(temporary) << text;
    fs::rename(temporary, path);
}

std::string readWhole(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// "name value" lines.
std::map<std::string, double> readFigures(const fs::path& path) {
    std::map<std::string, double> figures;
    std::ifstream file(path);
    std::string name;
    double value = 0.0;
    while (file >> name >> value) {
        figures[name] = value;
    }
    return figures;
}

// Resident memory of a running process in KiB, from its status file.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

class Child {
public:
    Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment,
          const fs::path& output) {
        std::vector<std::string> environment(extraEnvironment);
        for (char** entry = environ; *entry != nullptr; ++entry) {
            environment.emplace_back(*entry);
        }
        std::vector<char*> argv;
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            throw std::runtime_error("cannot start " + args[0]);
        }
    }

    ~Child() {
        if (running()) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    bool running() {
        if (exited) {
            return false;
        }
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, WNOHANG, &usage) == pid) {
            exited = true;
            exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            peakKiB = usage.ru_maxrss;
        }
        return !exited;
    }

    pid_t pid = -1;
    bool exited = false;
    int exitStatus = -1;
    long peakKiB = 0;
};

// The run's own folder, removed however the run ends.
struct Scratch {
    fs::path path;
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

int shell(const std::string& command) {
    return std::system(command.c_str());
}

} // namespace

int main(int argc, char** argv) try {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DEMO PROBE AUDIO_CONTROL_DIR SECONDS [RSS_SECOND...]\n", argv[0]);
        return 2;
    }
    const fs::path demo = fs::absolute(argv[1]);
    const fs::path probeLibrary = fs::absolute(argv[2]);
    const fs::path audioControl = fs::absolute(argv[3]);
    const double playSeconds = std::stod(argv[4]);
    std::vector<double> rssSeconds;
    for (int i = 5; i < argc; ++i) {
        rssSeconds.push_back(std::stod(argv[i]));
    }

    char pattern[] = "/tmp/vantor-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder");
    }
    const fs::path work = pattern;
    const Scratch scratch{work};
    const fs::path clockFile = work / "clock";
    const fs::path readsFile = work / "reads";
    const fs::path probeFile = work / "probe";
    const fs::path firstFrameFile = work / "first-frame";
    const fs::path log = work / "output";
    // The loader splits LD_PRELOAD at spaces and colons, which the probe's own path may hold.
    const fs::path preloaded = work / "probe.so";
    fs::create_symlink(probeLibrary, preloaded);

    const int64_t start = now();
    Child child({demo.string(), "0.8"},
                {"LD_LIBRARY_PATH=" + audioControl.string(), "LD_PRELOAD=" + preloaded.string(),
                 "VANTOR_AUDIO_CLOCK_FILE=" + clockFile.string(),
                 "VANTOR_AUDIO_READS_FILE=" + readsFile.string(), "VANTOR_PROBE_FILE=" + probeFile.string(),
                 "VANTOR_PROBE_FIRST_FRAME_FILE=" + firstFrameFile.string()},
                log);

    while (!fs::exists(firstFrameFile)) {
        if (!child.running() || now() - start > 120'000'000'000) {
            std::fprintf(stderr, "the demo presented no frame:\n%s\n", readWhole(log).c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const int64_t firstFrame = std::stoll(readWhole(firstFrameFile));

    std::map<double, long> resident;
    size_t nextSample = 0;
    for (;;) {
        const double played = static_cast<double>(now() - firstFrame) / 1e9;
        writeWhole(clockFile, std::to_string(played) + "\n");
        while (nextSample < rssSeconds.size() && played >= rssSeconds[nextSample]) {
            resident[rssSeconds[nextSample++]] = residentKiB(child.pid);
        }
        if (played >= playSeconds) {
            break;
        }
        if (!child.running()) {
            std::fprintf(stderr, "the demo ended during play:\n%s\n", readWhole(log).c_str());
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    // Escape goes to the demo's own window, found and pressed in one xdotool: a search told to wait for the
    // window would wait for ever once the demo has closed it. The empty pattern, which any name matches, ends
    // the search's arguments, and --all makes the pid count. A press that came before the window took input
    // is repeated, but only after the demo has had time to shut down.
    const std::string press = "xdotool search --all --onlyvisible --pid " + std::to_string(child.pid) +
                              " '' key --window %1 Escape >/dev/null 2>&1";
    const int64_t quitStart = now();
    int64_t pressed = 0;
    while (child.running()) {
        if (now() - quitStart > 120'000'000'000) {
            std::fprintf(stderr, "the demo did not end on Escape\n");
            return 1;
        }
        if (pressed == 0 || now() - pressed > 5'000'000'000) {
            shell(press);
            pressed = now();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    const std::string output = readWhole(log);
    if (child.exitStatus != 0 || output.find("Exit.") == std::string::npos) {
        std::fprintf(stderr, "the demo ended with status %d:\n%s\n", child.exitStatus, output.c_str());
        return 1;
    }

    std::map<std::string, double> probe = readFigures(probeFile);
    // Frames are counted by the audio library's position reads, one per update; a demo that never set up
    // its music writes no count, and its presents are counted instead.
    const bool counted = fs::exists(readsFile);
    const double reads = counted ? std::stod(readWhole(readsFile)) : probe["presents"];
    if (!counted) {
        std::fprintf(stderr, "no position-read count: frames counted by presents\n");
    }
    const double span = (probe["last_present_ns"] - probe["first_present_ns"]) / 1e9;
    std::printf("startup_ms %.1f\n", static_cast<double>(firstFrame - start) / 1e6);
    std::printf("frames %.0f\n", reads);
    std::printf("presents %.0f\n", probe["presents"]);
    std::printf("play_s %.2f\n", span);
    std::printf("fps %.1f\n", span > 0.0 ? (reads - 1.0) / span : 0.0);
    for (const char* name : {"work_mean_us", "work_p50_us", "work_p99_us", "work_max_us"}) {
        std::printf("%s %.1f\n", name, probe[name]);
    }
    std::printf("peak_rss_kib %ld\n", child.peakKiB);
    for (const auto& [second, kib] : resident) {
        std::printf("rss_at_%.0fs_kib %ld\n", second, kib);
    }
    return 0;
} catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
}
