/*
 * Checks the key-track functions from sync/track.h: sampling with sync_get_val, lookup with
 * sync_find_key, and editing with sync_set_key and sync_del_key. Sampling is driven by a table of
 * named cases, and each case is built into its own heap-backed track. Lookup, editing,
 * out-of-order keys and a null track each get a separate test. The expected numbers fix the
 * sampling rules: between two keys the left key's type picks the curve, outside the keys the
 * nearest end value holds, and an empty or null track gives zero.
 */
#include "sync/track.h"

#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// A track whose key array comes from malloc, as the library's own tracks do, so editing may resize it.
struct OwnedTrack {
    // Copies the keys into a malloc'd array sized exactly to the list. An empty list leaves keys
    // null with a count of zero, the same state the library leaves after the last key is deleted.
    explicit OwnedTrack(const std::vector<track_key>& keys) {
        track.name = nullptr;
        track.num_keys = static_cast<int32_t>(keys.size());
        track.keys = nullptr;
        if (!keys.empty()) {
            track.keys = static_cast<track_key*>(malloc(sizeof(track_key) * keys.size()));
            memcpy(track.keys, keys.data(), sizeof(track_key) * keys.size());
        }
    }
    // free accepts the null array that an empty or emptied track holds.
    ~OwnedTrack() { free(track.keys); }
    // Gathers only the rows, so a test can check key order with one vector comparison.
    std::vector<int> rows() const {
        std::vector<int> r;
        for (int i = 0; i < track.num_keys; ++i)
            r.push_back(track.keys[i].row);
        return r;
    }
    sync_track track;
};

struct SampleCase {
    // Names the case in failure output and, with punctuation replaced, in the generated test name.
    const char* what;
    std::vector<track_key> keys;
    double row;
    double expected;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Expected values follow from t, the fraction of the way from the left key's row to the right
// key's. Linear gives a + t·(b − a). Smooth matches t·t·(3 − 2t), so t = 0.25 gives 0.0625 · 2.5 =
// 0.15625. Quadratic matches t·t, so t = 0.5 gives 0.25. Step holds a until the row reaches the
// next key. Row −0.5 floors to −1, giving t = 0.5. A key of an unknown type yields 0 from its row
// to the next key. Rows outside the int range give the end values, and a NaN row gives the first
// key's value.
const std::vector<SampleCase> kSampleCases = {
    {"no keys", {}, 12.5, 0.0},
    {"one key before it", {{3, 7.0f, KEY_LINEAR}}, -100.0, 7.0},
    {"one key after it", {{3, 7.0f, KEY_QUADRATIC}}, 100.0, 7.0},
    {"linear midway", {{0, 0.0f, KEY_LINEAR}, {10, 10.0f, KEY_LINEAR}}, 5.0, 5.0},
    {"linear quarter", {{0, 0.0f, KEY_LINEAR}, {10, 10.0f, KEY_LINEAR}}, 2.5, 2.5},
    {"linear before first", {{0, 0.0f, KEY_LINEAR}, {10, 10.0f, KEY_LINEAR}}, -3.0, 0.0},
    {"linear at last", {{0, 0.0f, KEY_LINEAR}, {10, 10.0f, KEY_LINEAR}}, 10.0, 10.0},
    {"linear after last", {{0, 0.0f, KEY_LINEAR}, {10, 10.0f, KEY_LINEAR}}, 1000.0, 10.0},
    {"smooth midway", {{0, 0.0f, KEY_SMOOTH}, {10, 1.0f, KEY_LINEAR}}, 5.0, 0.5},
    {"smooth quarter", {{0, 0.0f, KEY_SMOOTH}, {10, 1.0f, KEY_LINEAR}}, 2.5, 0.15625},
    {"quadratic midway", {{0, 0.0f, KEY_QUADRATIC}, {10, 1.0f, KEY_LINEAR}}, 5.0, 0.25},
    {"step just before next", {{0, 1.0f, KEY_STEP}, {10, 2.0f, KEY_STEP}}, 9.99, 1.0},
    {"step at next", {{0, 1.0f, KEY_STEP}, {10, 2.0f, KEY_STEP}}, 10.0, 2.0},
    {"negative row uses floor", {{-1, 0.0f, KEY_LINEAR}, {0, 1.0f, KEY_LINEAR}}, -0.5, 0.5},
    {"at an inner key", {{0, 0.0f, KEY_SMOOTH}, {4, 3.0f, KEY_QUADRATIC}, {8, 9.0f, KEY_LINEAR}}, 4.0, 3.0},
    {"unknown type at its key", {{0, 5.0f, static_cast<key_type>(7)}, {10, 6.0f, KEY_LINEAR}}, 0.0, 0.0},
    {"unknown type between", {{0, 5.0f, static_cast<key_type>(-1)}, {10, 6.0f, KEY_LINEAR}}, 9.5, 0.0},
    {"unknown type before first", {{0, 5.0f, static_cast<key_type>(7)}, {10, 6.0f, KEY_LINEAR}}, -1.0, 5.0},
    {"unknown type last key", {{0, 5.0f, KEY_LINEAR}, {10, 6.0f, static_cast<key_type>(7)}}, 11.0, 6.0},
    {"stored value widened, not rounded", {{0, 0.1f, KEY_LINEAR}}, 0.0, static_cast<double>(0.1f)},
    {"difference in single precision",
     {{0, 0.1f, KEY_LINEAR}, {2, 0.3f, KEY_LINEAR}},
     1.0,
     static_cast<double>(0.1f) + 0.5 * static_cast<double>(0.3f - 0.1f)},
    {"keys further apart than an int spans",
     {{-2000000000, 0.0f, KEY_LINEAR}, {2000000000, 1.0f, KEY_LINEAR}},
     0.0,
     0.5},
    {"row above the int range", {{0, 1.0f, KEY_LINEAR}, {INT_MAX, 2.0f, KEY_LINEAR}}, 1e12, 2.0},
    {"row below the int range", {{INT_MIN, 1.0f, KEY_LINEAR}, {0, 2.0f, KEY_LINEAR}}, -1e12, 1.0},
    {"row not a number", {{0, 1.0f, KEY_LINEAR}, {10, 2.0f, KEY_LINEAR}}, kNaN, 1.0},
};

// gtest calls this to show a parameter in failure messages; without it, a SampleCase is printed as
// raw bytes.
void PrintTo(const SampleCase& c, std::ostream* os) {
    *os << c.what << " at row " << c.row;
}

class SampleTrack : public ::testing::TestWithParam<SampleCase> {};

TEST_P(SampleTrack, GivesTheInterpolatedValue) {
    const SampleCase& c = GetParam();
    OwnedTrack t(c.keys);
    // Compares within four units in the last place, which is far tighter than the gap between 0.1f
    // widened to double and 0.1.
    EXPECT_DOUBLE_EQ(sync_get_val(&t.track, c.row), c.expected);
}

// Test names may hold only letters, digits and underscores, so every other character of what
// becomes '_'. For example, "no keys" becomes no_keys. The names must also stay distinct across
// the table.
INSTANTIATE_TEST_SUITE_P(Track, SampleTrack, ::testing::ValuesIn(kSampleCases),
                         [](const ::testing::TestParamInfo<SampleCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// A missing row gives minus one minus its insertion point. Row 15 would go at index 1, so the
// result is −2. Row 25 would go at index 2, so it is −3. The int extremes fall before both keys
// and after both keys.
TEST(Track, FindKeyGivesIndexOrComplementOfInsertionPoint) {
    OwnedTrack t({{10, 1.0f, KEY_STEP}, {20, 2.0f, KEY_STEP}});
    const struct {
        int row;
        int expected;
    } cases[] = {{10, 0}, {20, 1}, {5, -1}, {15, -2}, {25, -3}, {INT_MIN, -1}, {INT_MAX, -3}};
    for (const auto& c : cases)
        EXPECT_EQ(sync_find_key(&t.track, c.row), c.expected) << "row " << c.row;

    OwnedTrack empty({});
    // An empty track has insertion point 0, so any row gives −1.
    EXPECT_EQ(sync_find_key(&empty.track, 10), -1);
}

TEST(Track, SetKeyReplacesAtAnExistingRowAndInsertsInRowOrder) {
    OwnedTrack t({});
    // The keys are inserted out of row order, yet they must come out sorted.
    for (int row : {20, 10, 30}) {
        track_key k{row, static_cast<float>(row), KEY_LINEAR};
        ASSERT_EQ(sync_set_key(&t.track, &k), 0);
    }
    EXPECT_EQ(t.rows(), (std::vector<int>{10, 20, 30}));

    // A key at a row already present replaces value and type in place without adding a key. The
    // type is stored as given, even outside the enum.
    track_key replacement{20, -4.0f, static_cast<key_type>(200)};
    ASSERT_EQ(sync_set_key(&t.track, &replacement), 0);
    ASSERT_EQ(t.track.num_keys, 3);
    EXPECT_EQ(t.track.keys[1].value, -4.0f);
    EXPECT_EQ(t.track.keys[1].type, 200);
}

TEST(Track, DelKeyRemovesOnlyAnExistingKey) {
    OwnedTrack t({{10, 1.0f, KEY_STEP}, {20, 2.0f, KEY_STEP}, {30, 3.0f, KEY_STEP}});
    // Deleting an absent row returns −1 and leaves the keys untouched.
    EXPECT_EQ(sync_del_key(&t.track, 15), -1);
    EXPECT_EQ(t.rows(), (std::vector<int>{10, 20, 30}));

    ASSERT_EQ(sync_del_key(&t.track, 20), 0);
    EXPECT_EQ(t.rows(), (std::vector<int>{10, 30}));
    // The later key shifts down into the freed slot.
    EXPECT_EQ(t.track.keys[1].value, 3.0f);

    ASSERT_EQ(sync_del_key(&t.track, 10), 0);
    ASSERT_EQ(sync_del_key(&t.track, 30), 0);
    // Removing the last key leaves a zero count and a null array. Deleting again still reports −1.
    EXPECT_EQ(t.track.num_keys, 0);
    EXPECT_EQ(t.track.keys, nullptr);
    EXPECT_EQ(sync_del_key(&t.track, 30), -1);
}

// Only a damaged track file can hold such keys; sampling must still give values from the file.
TEST(Track, KeysOutOfOrderHoldTheEarlierValue) {
    OwnedTrack same({{0, 0.0f, KEY_LINEAR}, {5, 1.0f, KEY_LINEAR}, {5, 2.0f, KEY_LINEAR}});
    // Two keys sit on row 5, and sampling just past them gives the first one's value, 1.0, not
    // 2.0.
    EXPECT_DOUBLE_EQ(sync_get_val(&same.track, 5.5), 1.0);

    OwnedTrack falling({{0, 0.0f, KEY_LINEAR}, {10, 1.0f, KEY_LINEAR}, {4, 5.0f, KEY_LINEAR}});
    // Row 10.5 lies after the key at 10, and the following key's row 4 lies behind it, so the
    // value at row 10 holds.
    EXPECT_DOUBLE_EQ(sync_get_val(&falling.track, 10.5), 1.0);

    track_key k{7, 9.0f, KEY_STEP};
    // On an unsorted track, setting row 7 still adds one key and deleting row 7 removes exactly
    // that key. The other three keys keep their file order.
    ASSERT_EQ(sync_set_key(&falling.track, &k), 0);
    EXPECT_EQ(falling.track.num_keys, 4);
    EXPECT_EQ(sync_del_key(&falling.track, 7), 0);
    EXPECT_EQ(falling.rows(), (std::vector<int>{0, 10, 4}));
}

TEST(Track, NullTrackSamplesAsEmpty) {
    // A null track acts as an empty one: sampling gives 0 and lookup gives −1.
    EXPECT_EQ(sync_get_val(nullptr, 3.0), 0.0);
    EXPECT_EQ(sync_find_key(nullptr, 3), -1);
}

} // namespace
