/*
 * Tests Timeline's text parser and its track writer: parse turns 'track <name>' headers and
 * '<position> <value> <type>' keys into tracks of rows, refusing malformed or out-of-order lines
 * with a message naming file and line, and writeTrackFiles writes one file per track that the sync
 * library then reads back.
 */
#include "Timeline.h"
#include "ScratchDirectory.h"
#include "TrackFiles.h"

#include "sync/device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// Parses text as if read from a file named t.txt, the name every expected error below begins with.
std::vector<Timeline::Track> parse(const std::string& text) {
    std::istringstream in(text);
    return Timeline::parse(in, "t.txt");
}

// Returns the runtime_error's message, or "(no error)" when parsing succeeds, so a missing error
// still fails as a readable string comparison.
std::string parseError(const std::string& text) {
    try {
        parse(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(Timeline, ReadsPositionsValuesAndTypes) {
    const auto tracks = parse("# comment\n"
                              "track camera.fov\n"
                              "0:0   55     step   # the intro\n"
                              "3:2+4 -1e2 smooth\n"
                              "\n"
                              "10:0-1  60.5 linear\n"
                              "track fade\n"
                              "  700  1 quadratic\n");
    // Comments after '#', blank lines and leading spaces are skipped, and each key belongs to the
    // latest track line.
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].name, "camera.fov");
    ASSERT_EQ(tracks[0].keys.size(), 3u);
    EXPECT_EQ(tracks[0].keys[0].row, 0);
    EXPECT_EQ(tracks[0].keys[0].value, 55.0f);
    EXPECT_EQ(tracks[0].keys[0].type, KEY_STEP);
    // The expected rows fit bar:beat plus or minus rows with 32 rows a bar and 8 a beat: 3:2+4 is
    // 3·32 + 2·8 + 4 = 116, 10:0-1 is 320 - 1 = 319, and a bare number such as 700 is a row.
    EXPECT_EQ(tracks[0].keys[1].row, 116);
    EXPECT_EQ(tracks[0].keys[1].value, -100.0f);
    EXPECT_EQ(tracks[0].keys[1].type, KEY_SMOOTH);
    EXPECT_EQ(tracks[0].keys[2].row, 319);
    EXPECT_EQ(tracks[0].keys[2].value, 60.5f);
    EXPECT_EQ(tracks[0].keys[2].type, KEY_LINEAR);
    ASSERT_EQ(tracks[1].keys.size(), 1u);
    EXPECT_EQ(tracks[1].keys[0].row, 700);
    EXPECT_EQ(tracks[1].keys[0].type, KEY_QUADRATIC);
}

TEST(Timeline, OutOfOrderKeyIsAnErrorNotAReordering) {
    // Row 116 (3:2+4) after 319 would be sorted silently by the library; in the source it is a slip.
    EXPECT_EQ(parseError("track a\n10:0-1 1 step\n3:2+4 2 step\n"),
              "t.txt:3: row 116 does not come after row 319");
}

// Each case is a whole source text; its error names the first bad line, counting from 1, and
// quotes the offending word. Rows of 2^32 and more are refused, as are NaN and values beyond float
// range such as 1e39.
TEST(Timeline, MalformedLinesNameTheLineAndTheProblem) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"0 1 step\n", "t.txt:1: key before the first 'track' line"},
        {"track\n", "t.txt:1: expected 'track <name>'"},
        {"track a b\n", "t.txt:1: expected 'track <name>'"},
        {"track a\ntrack a\n", "t.txt:2: track 'a' appears twice"},
        {"track a\n0 1\n", "t.txt:2: expected '<position> <value> <type>'"},
        {"track a\n0 1 step extra\n", "t.txt:2: expected '<position> <value> <type>'"},
        {"track a\n0 1 cubic\n", "t.txt:2: unknown key type 'cubic' (step, linear, smooth or quadratic)"},
        {"track a\nx 1 step\n", "t.txt:2: bad position 'x'"},
        {"track a\n3:4 1 step\n", "t.txt:2: bad position '3:4'"},
        {"track a\n-1:0 1 step\n", "t.txt:2: bad position '-1:0'"},
        {"track a\n1:2:3 1 step\n", "t.txt:2: bad position '1:2:3'"},
        {"track a\n4294967296 1 step\n", "t.txt:2: bad position '4294967296'"},
        {"track a\n5+ 1 step\n", "t.txt:2: bad position '5+'"},
        {"track a\n0 one step\n", "t.txt:2: bad value 'one'"},
        {"track a\n0 1.5x step\n", "t.txt:2: bad value '1.5x'"},
        {"track a\n0 nan step\n", "t.txt:2: bad value 'nan'"},
        {"track a\n0 1e39 step\n", "t.txt:2: bad value '1e39'"},
        {"track a\n0 1 step\n0 2 step\n", "t.txt:3: row 0 does not come after row 0"},
    };
    // EXPECT rather than ASSERT, so every case runs and each mismatch is printed with its text.
    for (const auto& c : cases)
        EXPECT_EQ(parseError(c.text), c.error) << c.text;
}

// The sync library fills a track from its file when it is first asked for; the tool must not merge
// the keys of an old file into the new ones.
TEST(Timeline, WritingReplacesOldTrackFiles) {
    const TestSupport::ScratchDirectory scratch;
    const fs::path& dir = scratch.path();
    // An older file for the same track, with keys at rows 5 and 50, which the write must replace
    // rather than extend.
    TestSupport::writeTrackFile("fade", {{5, 9.0f, KEY_STEP}, {50, 9.0f, KEY_LINEAR}});
    Timeline::writeTrackFiles(parse("track fade\n0 1 smooth\n32 0 step\n"), dir.string(), "sync");

    // A key count of four bytes plus nine bytes for each of the two new keys: 4 + 2·9 = 22; any
    // old key kept would add nine more.
    EXPECT_EQ(fs::file_size(dir / "sync_fade.track"), 4u + 2 * 9u);
    // The device looks up track files under the same 'sync' prefix that writeTrackFiles was given.
    sync_device* device = sync_create_device("sync");
    const sync_track* fade = sync_get_track(device, "fade");
    ASSERT_EQ(fade->num_keys, 2);
    EXPECT_EQ(fade->keys[0].row, 0);
    EXPECT_EQ(fade->keys[0].type, KEY_SMOOTH);
    EXPECT_EQ(fade->keys[1].row, 32);
    // Halfway from row 0 to row 32 on a smooth key going from 1 to 0, the curve is at its
    // midpoint, exactly 0.5.
    EXPECT_EQ(sync_get_val(fade, 16.0), 0.5);
    sync_destroy_device(device);
}

TEST(Timeline, MissingOutputDirectoryIsAnError) {
    try {
        // The message must carry both the directory and the system's error text.
        Timeline::writeTrackFiles(parse("track fade\n0 1 step\n"), "/nonexistent/dir", "sync");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write into /nonexistent/dir: No such file or directory");
    }
    // A failed write must leave no track file behind in the current directory either.
    EXPECT_FALSE(fs::exists("sync_fade.track"));
}
