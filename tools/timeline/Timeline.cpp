/*
 * Turns a line-based text timeline into track files for the sync library. parse reads "track
 * <name>" lines, each followed by "<position> <value> <type>" key lines, and rejects anything
 * malformed with the source name and line number. writeTrackFiles then switches the working
 * directory into the output directory, creates a sync device with a file-open hook that returns
 * nothing, and loads every key into it before saving. Because saving reports no errors, a second
 * device reads the files back, and every key is compared exactly. The working directory is
 * restored on every exit.
 */
#include "Timeline.h"

#include "sync/device.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace Timeline {

namespace {

// Lookup is exact and case-sensitive, so "Linear" is rejected.
const std::map<std::string, key_type> KeyTypes{
    {"step", KEY_STEP}, {"linear", KEY_LINEAR}, {"smooth", KEY_SMOOTH}, {"quadratic", KEY_QUADRATIC}};

bool readInt(std::string_view text, long long& out) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    // The whole text must be consumed and must not be empty; out-of-range input makes from_chars
    // report an error, and that fails too.
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// "row", "bar:beat", either followed by "+n" or "-n".
bool parsePosition(std::string_view text, int32_t& row) {
    long long base = 0, offset = 0;
    // The search starts at index 1, so a leading sign belongs to the number itself: "-5" is row
    // -5, while "12-3" is 12 with an offset of -3, giving 9.
    const size_t sign = text.find_first_of("+-", 1);
    if (sign != std::string_view::npos) {
        if (!readInt(text.substr(sign + 1), offset))
            return false;
        if (text[sign] == '-')
            offset = -offset;
        text = text.substr(0, sign);
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        if (!readInt(text, base))
            return false;
    } else {
        long long bar = 0, beat = 0;
        // Beats must be 0 to 3, and the bar cap keeps bar * 32 far inside long long; "3:2+4" gives
        // (3 * 4 + 2) * 8 + 4 = 116.
        if (!readInt(text.substr(0, colon), bar) || !readInt(text.substr(colon + 1), beat) || bar < 0 ||
            bar > 1000000 || beat < 0 || beat >= BeatsPerBar)
            return false;
        base = (bar * BeatsPerBar + beat) * RowsPerBeat;
    }
    const long long value = base + offset;
    // The sum is formed in long long and only then checked against int32 range, so a large offset
    // cannot wrap around.
    if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
        return false;
    row = static_cast<int32_t>(value);
    return true;
}

bool parseValue(std::string_view text, float& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts "inf" and "nan", so the isfinite check is what rejects them.
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

} // namespace

std::vector<Track> parse(std::istream& in, const std::string& sourceName) {
    std::vector<Track> tracks;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        auto fail = [&](const std::string& what) {
            throw std::runtime_error(sourceName + ":" + std::to_string(number) + ": " + what);
        };
        // Everything from the first '#' on is discarded, so comments can follow a key on the same
        // line.
        if (const size_t hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
            w.push_back(word);
        if (w.empty())
            continue;
        if (w[0] == "track") {
            if (w.size() != 2)
                fail("expected 'track <name>'");
            // Track names are compared one by one against every earlier track; a repeat is an
            // error rather than a merge.
            for (const Track& t : tracks)
                if (t.name == w[1])
                    fail("track '" + w[1] + "' appears twice");
            tracks.push_back({w[1], {}});
            continue;
        }
        if (tracks.empty())
            fail("key before the first 'track' line");
        if (w.size() != 3)
            fail("expected '<position> <value> <type>'");
        track_key key{};
        if (!parsePosition(w[0], key.row))
            fail("bad position '" + w[0] + "'");
        if (!parseValue(w[1], key.value))
            fail("bad value '" + w[1] + "'");
        const auto type = KeyTypes.find(w[2]);
        if (type == KeyTypes.end())
            fail("unknown key type '" + w[2] + "' (step, linear, smooth or quadratic)");
        key.type = type->second;
        auto& keys = tracks.back().keys;
        // Rows must strictly increase within a track, so a second key at the same row fails with
        // "row 32 does not come after row 32".
        if (!keys.empty() && key.row <= keys.back().row)
            fail("row " + std::to_string(key.row) + " does not come after row " +
                 std::to_string(keys.back().row));
        keys.push_back(key);
    }
    // End of file only sets eof and fail; bad means a real read error, and only that aborts here.
    if (in.bad())
        throw std::runtime_error("cannot read " + sourceName);
    return tracks;
}

namespace {

// The timeline alone says what the tracks hold: files already in the directory must not be read back in.
FILE* openNothing(const char*, const char*) {
    // Installed only on the writing device; the check device below keeps its default so that it
    // reads the saved files back.
    return nullptr;
}

} // namespace

void writeTrackFiles(const std::vector<Track>& tracks, const std::string& directory, const char* base) {
    const std::filesystem::path previous = std::filesystem::current_path();
    std::error_code error;
    // Output goes through the working directory, so the track files land in the given directory.
    std::filesystem::current_path(directory, error);
    if (error)
        throw std::runtime_error("cannot write into " + directory + ": " + error.message());
    // The destructor puts back the previous directory on normal return and on every throw below.
    // It is declared only after the switch succeeded, and previous outlives it.
    struct Restore {
        const std::filesystem::path& to;
        ~Restore() { std::filesystem::current_path(to); }
    } restore{previous};

    // Both devices are declared after restore, so they are destroyed before the working directory
    // changes back.
    const std::unique_ptr<sync_device, void (*)(sync_device*)> device(sync_create_device(base),
                                                                      sync_destroy_device);
    if (!device)
        throw std::runtime_error("cannot create the sync device");
    device->io_cb.open = openNothing;
    for (const Track& t : tracks) {
        sync_track* track = sync_get_track(device.get(), t.name.c_str());
        if (!track)
            throw std::runtime_error("out of memory for track " + t.name);
        // sync_set_key reports failure with a nonzero result, which is treated as out of memory.
        for (const track_key& key : t.keys)
            if (sync_set_key(track, &key) != 0)
                throw std::runtime_error("out of memory for the keys of " + t.name);
    }
    sync_save_tracks(device.get());

    // Saving reports nothing, so read every track back through a fresh device and compare.
    const std::unique_ptr<sync_device, void (*)(sync_device*)> check(sync_create_device(base),
                                                                     sync_destroy_device);
    if (!check)
        throw std::runtime_error("cannot create the sync device");
    for (const Track& t : tracks) {
        const sync_track* track = sync_get_track(check.get(), t.name.c_str());
        // A missing track or a different key count fails at once. Keys then match field by field,
        // and values must compare exactly equal as floats.
        bool same = track && track->num_keys == static_cast<int32_t>(t.keys.size());
        for (size_t k = 0; same && k < t.keys.size(); ++k)
            same = track->keys[k].row == t.keys[k].row && track->keys[k].value == t.keys[k].value &&
                   track->keys[k].type == t.keys[k].type;
        if (!same)
            throw std::runtime_error("the track file of " + t.name + " in " + directory +
                                     " was not written whole");
    }
}

} // namespace Timeline
