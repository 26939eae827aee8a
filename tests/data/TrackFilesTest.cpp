// The committed track files as the demo reads them at start-up: base "sync" in the repository root.
#include "WorkingDirectory.h"

#include "sync/device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>
#include <string>

namespace {

constexpr double RowsPerSecond = 13.333333015441895;
constexpr int RowsPerBeat = 8;

class TrackFiles : public testing::Test {
protected:
    void SetUp() override {
        device = sync_create_device("sync");
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override {
        if (device)
            sync_destroy_device(device);
    }
    const sync_track* track(const char* name) { return sync_get_track(device, name); }

    const TestSupport::WorkingDirectory inRoot{DATA_ROOT};
    sync_device* device = nullptr;
};

} // namespace

TEST_F(TrackFiles, EveryTrackTheDemoReadsHasKeys) {
    for (const char* name : {"scene.index", "fade", "flash", "camera.fov", "camera.roty", "camera.dist",
                             "camera.roll", "camera.height", "camera.targetx", "camera.targety",
                             "camera.targetz", "obj.x", "obj.y", "obj.z", "obj.roty"})
        EXPECT_GT(track(name)->num_keys, 0) << name;
}

// Every scene index the per-frame rules know, each cut on a beat.
TEST_F(TrackFiles, SceneIndexUsesEveryKnownSceneOnTheBeat) {
    const sync_track* scenes = track("scene.index");
    std::set<int> seen;
    for (int k = 0; k < scenes->num_keys; ++k) {
        EXPECT_EQ(scenes->keys[k].row % RowsPerBeat, 0) << "key " << k;
        EXPECT_EQ(scenes->keys[k].type, KEY_STEP) << "key " << k;
        EXPECT_EQ(scenes->keys[k].value, std::floor(scenes->keys[k].value));
        seen.insert(static_cast<int>(scenes->keys[k].value));
    }
    EXPECT_EQ(seen, (std::set<int>{0, 1, 10, 11, 12, 13, 14, 99, 100}));
    // The closing page takes over at 107 s, inside the last scene.
    EXPECT_EQ(sync_get_val(scenes, 107.0 * RowsPerSecond), 100.0);
}

TEST_F(TrackFiles, CameraMovesUseAllFourKeyTypes) {
    std::set<int> types;
    for (const char* name : {"camera.fov", "camera.roty", "camera.dist", "camera.roll", "camera.height"}) {
        const sync_track* t = track(name);
        for (int k = 0; k < t->num_keys; ++k)
            types.insert(t->keys[k].type);
    }
    EXPECT_EQ(types, (std::set<int>{KEY_STEP, KEY_LINEAR, KEY_SMOOTH, KEY_QUADRATIC}));
}

// Row by row over the whole demo: the eye stays inside the hall (floor -12, roof 105, walls 95 out), keeps
// its distance from the target so the view has a side axis, and the field of view stays usable.
TEST_F(TrackFiles, CameraStaysInsideTheHallWithAUsableView) {
    const sync_track *fov = track("camera.fov"), *roty = track("camera.roty"), *dist = track("camera.dist"),
                     *height = track("camera.height"), *tx = track("camera.targetx"),
                     *ty = track("camera.targety"), *tz = track("camera.targetz");
    for (int row = 0; row <= static_cast<int>(120 * RowsPerSecond); ++row) {
        SCOPED_TRACE("row " + std::to_string(row));
        const double a = sync_get_val(roty, row) * 0.017453292519943295, d = sync_get_val(dist, row);
        const double x = sync_get_val(tx, row) + std::sin(a) * d,
                     y = sync_get_val(ty, row) + sync_get_val(height, row),
                     z = sync_get_val(tz, row) + std::cos(a) * d;
        ASSERT_GT(std::abs(d), 5.0);
        ASSERT_GT(y, -11.0);
        ASSERT_LT(y, 97.0);
        // The octagon's eight walls, each 95 from the axis.
        for (int k = 0; k < 8; ++k) {
            const double w = k * 0.7853981633974483;
            ASSERT_LT(x * std::sin(w) + z * std::cos(w), 93.0) << "wall " << k;
        }
        ASSERT_GE(sync_get_val(fov, row), 30.0);
        ASSERT_LE(sync_get_val(fov, row), 90.0);
    }
}

TEST_F(TrackFiles, FadeAndFlashStayInRangeAndStartFromBlack) {
    const sync_track *fade = track("fade"), *flash = track("flash");
    EXPECT_EQ(sync_get_val(fade, 0.0), 1.0);
    for (int row = 0; row <= static_cast<int>(120 * RowsPerSecond); ++row) {
        ASSERT_GE(sync_get_val(fade, row), 0.0) << row;
        ASSERT_LE(sync_get_val(fade, row), 1.0) << row;
        ASSERT_GE(sync_get_val(flash, row), 0.0) << row;
        ASSERT_LE(sync_get_val(flash, row), 1.0) << row;
    }
}
