// Loaded into the unchanged demo with LD_PRELOAD. It watches the calls that bound one frame of the demo
// and times the frame's own CPU work without touching the program:
//   - a frame's work starts at its music position read (the first thing DemoApp::update does) and ends
//     when the frame is submitted; time spent blocked in fence waits and image acquisition in between is
//     the GPU's and the window system's, not the demo's, and is taken off;
//   - presents are counted, and the times of the first and the last one kept.
// VANTOR_PROBE_FIRST_FRAME_FILE receives the steady-clock time of the first present in nanoseconds as
// soon as it happens; VANTOR_PROBE_FILE receives the figures when the program exits.
#include <vulkan/vulkan.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

using Clock = std::chrono::steady_clock;

int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// 0.25 us bins up to 5 ms; static, so that the probe itself allocates nothing while the demo runs and
// adds nothing to its resident memory as frames go by.
constexpr int64_t binWidthNs = 250;
constexpr size_t binCount = 20000;

struct Probe {
    std::array<uint32_t, binCount + 1> histogram{};
    int64_t frames = 0;
    int64_t workSumNs = 0;
    int64_t workMaxNs = 0;
    int64_t frameStart = -1; // -1 outside a frame
    int64_t blockedNs = 0;
    int64_t presents = 0;
    int64_t firstPresent = 0;
    int64_t lastPresent = 0;

    void endFrame(int64_t end) {
        if (frameStart < 0) {
            return;
        }
        const int64_t work = end - frameStart - blockedNs;
        frameStart = -1;
        ++frames;
        workSumNs += work;
        workMaxNs = std::max(workMaxNs, work);
        ++histogram[std::min(static_cast<size_t>(std::max<int64_t>(work, 0) / binWidthNs), binCount)];
    }

    double percentileUs(double fraction) const {
        const auto wanted = static_cast<int64_t>(fraction * static_cast<double>(frames));
        int64_t seen = 0;
        for (size_t bin = 0; bin <= binCount; ++bin) {
            seen += histogram[bin];
            if (seen > wanted) {
                return static_cast<double>(bin * binWidthNs + binWidthNs / 2) / 1000.0;
            }
        }
        return 0.0;
    }
};

Probe probe;

template <class F> F next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) {
        std::fprintf(stderr, "frame probe: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<F>(symbol);
}

// Runs a call that may block, charging its time to the frame as blocked.
template <class Call> auto blocking(Call call) {
    const int64_t start = now();
    auto result = call();
    if (probe.frameStart >= 0) {
        probe.blockedNs += now() - start;
    }
    return result;
}

void writeFirstFrame(int64_t time) {
    const char* path = std::getenv("VANTOR_PROBE_FIRST_FRAME_FILE");
    if (path == nullptr) {
        return;
    }
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%lld\n", static_cast<long long>(time));
    // Written whole under another name, then renamed, so that a reader never sees half a number.
    char temporary[4096];
    std::snprintf(temporary, sizeof temporary, "%s.part", path);
    const int fd = open(temporary, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return;
    }
    const bool written = write(fd, text, static_cast<size_t>(length)) == length;
    close(fd);
    if (written) {
        rename(temporary, path);
    }
}

__attribute__((destructor)) void report() {
    const char* path = std::getenv("VANTOR_PROBE_FILE");
    if (path == nullptr) {
        return;
    }
    FILE* file = std::fopen(path, "w");
    if (file == nullptr) {
        return;
    }
    const double meanUs =
        probe.frames > 0 ? static_cast<double>(probe.workSumNs) / probe.frames / 1000.0 : 0.0;
    std::fprintf(file, "frames %lld\npresents %lld\nfirst_present_ns %lld\nlast_present_ns %lld\n",
                 static_cast<long long>(probe.frames), static_cast<long long>(probe.presents),
                 static_cast<long long>(probe.firstPresent), static_cast<long long>(probe.lastPresent));
    std::fprintf(file, "work_mean_us %.2f\nwork_p50_us %.2f\nwork_p99_us %.2f\nwork_max_us %.2f\n", meanUs,
                 probe.percentileUs(0.5), probe.percentileUs(0.99),
                 static_cast<double>(probe.workMaxNs) / 1000.0);
    std::fclose(file);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) uint64_t BASS_ChannelGetPosition(uint32_t handle, uint32_t mode) {
    static auto real = next<uint64_t (*)(uint32_t, uint32_t)>("BASS_ChannelGetPosition");
    // A frame that never reached its submission is not counted.
    const uint64_t position = real(handle, mode);
    probe.frameStart = now();
    probe.blockedNs = 0;
    return position;
}

__attribute__((visibility("default"))) VkResult
vkWaitForFences(VkDevice device, uint32_t count, const VkFence* fences, VkBool32 waitAll, uint64_t timeout) {
    static auto real = next<PFN_vkWaitForFences>("vkWaitForFences");
    return blocking([&] { return real(device, count, fences, waitAll, timeout); });
}

__attribute__((visibility("default"))) VkResult vkAcquireNextImageKHR(VkDevice device,
                                                                      VkSwapchainKHR swapchain,
                                                                      uint64_t timeout, VkSemaphore semaphore,
                                                                      VkFence fence, uint32_t* index) {
    static auto real = next<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR");
    return blocking([&] { return real(device, swapchain, timeout, semaphore, fence, index); });
}

__attribute__((visibility("default"))) VkResult vkQueueSubmit(VkQueue queue, uint32_t count,
                                                              const VkSubmitInfo* submits, VkFence fence) {
    static auto real = next<PFN_vkQueueSubmit>("vkQueueSubmit");
    probe.endFrame(now());
    return real(queue, count, submits, fence);
}

__attribute__((visibility("default"))) VkResult vkQueuePresentKHR(VkQueue queue,
                                                                  const VkPresentInfoKHR* info) {
    static auto real = next<PFN_vkQueuePresentKHR>("vkQueuePresentKHR");
    const VkResult result = real(queue, info);
    const int64_t time = now();
    if (probe.presents++ == 0) {
        probe.firstPresent = time;
        writeFirstFrame(time);
    }
    probe.lastPresent = time;
    return result;
}

} // extern "C"
