/*
 * Times row lookups on sync tracks. BM_SyncGetVal samples one synthetic track of 10, 1000 or
 * 1000000 keys at scattered rows and fits the times to O(log n). BM_SyncDemoFrame samples the
 * fifteen tracks named below, as loaded through a sync device, once per simulated 60 Hz frame.
 */
#include "sync/device.h"
#include "sync/track.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Rows spread over the whole track in an order the branch predictor cannot learn, so that every
// sample pays for a full search.
std::vector<double> scatteredRows(int32_t lastRow) {
    // The seed is fixed, so every run samples the same rows. The range reaches one row before the
    // first key and one past the last, so out-of-range rows are sampled too; for count 10 the keys
    // end at row 36 and rows come from [-1, 37).
    std::mt19937 generator(25);
    std::uniform_real_distribution<double> row(-1.0, static_cast<double>(lastRow) + 1.0);
    std::vector<double> rows(4096);
    for (double& r : rows) {
        r = row(generator);
    }
    return rows;
}

void BM_SyncGetVal(benchmark::State& state) {
    const auto count = static_cast<int32_t>(state.range(0));
    std::vector<track_key> keys(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Key i sits at row i*4 with value i%17, and its type cycles through the values 0 to 3.
        keys[static_cast<size_t>(i)] = {i * 4, static_cast<float>(i % 17), static_cast<key_type>(i % 4)};
    }
    const sync_track track{nullptr, keys.data(), count};
    const std::vector<double> rows = scatteredRows((count - 1) * 4);

    size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sync_get_val(&track, rows[next]));
        // The 4096 rows wrap around, so long runs repeat the same sequence.
        next = (next + 1) % rows.size();
    }
    // Sets the key count as N, which the oLogN complexity fit below needs.
    state.SetComplexityN(count);
}
BENCHMARK(BM_SyncGetVal)->Arg(10)->Arg(1000)->Arg(1000000)->Complexity(benchmark::oLogN);

// The fifteen tracks the demo samples every frame, read from the track files in the working directory,
// at the rows of successive 60 Hz frames.
void BM_SyncDemoFrame(benchmark::State& state) {
    static const std::array<const char*, 15> names = {
        "camera.fov",     "camera.roty",    "camera.dist",    "camera.roll", "camera.height",
        "camera.targetx", "camera.targety", "camera.targetz", "scene.index", "fade",
        "flash",          "obj.z",          "obj.y",          "obj.x",       "obj.roty",
    };
    sync_device* device = sync_create_device("sync");
    if (device == nullptr) {
        state.SkipWithError("no sync device");
        return;
    }
    std::array<const sync_track*, 15> tracks{};
    int32_t keys = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        tracks[i] = sync_get_track(device, names[i]);
        keys += tracks[i]->num_keys;
    }
    if (keys == 0) {
        state.SkipWithError("no track files in the working directory");
    }

    // About 0.2222 rows per frame, which is about 13.33 rows per second at 60 frames a second.
    constexpr double rowsPerFrame = 13.333333015441895 / 60.0;
    double row = 0.0;
    for (auto _ : state) {
        for (const sync_track* track : tracks) {
            benchmark::DoNotOptimize(sync_get_val(track, row));
        }
        // Wraps to row 0 after passing row 1600, which takes about 7200 frames, or two minutes of
        // demo time.
        row = row < 1600.0 ? row + rowsPerFrame : 0.0;
    }
    state.SetLabel(std::to_string(keys) + " keys");
    sync_destroy_device(device);
}
BENCHMARK(BM_SyncDemoFrame);

} // namespace

BENCHMARK_MAIN();
