// The whole demo on its real data, its music clock held by the test through the audio library's test
// build, captured from the screen at chosen music times and compared with what each time must show: the
// scenes with pictures the project made once on llvmpipe (pictures/, kept as means of 4 x 4 pixels), the
// HUD overlay and the closing page with their own texture files, the fade and the flash with the frames
// that the same moments show without them.
//
// After an intended change of what the demo shows, remake the pictures from the same capture path and look
// at them before committing them (from the build folder):
//   VANTOR_REMAKE_PICTURES=1 xvfb-run -a -s "-screen 0 1280x720x24 -noreset" ctest -R DemoPicture
#include "ChildProcess.h"
#include "DemoData.h"
#include "Files.h"
#include "ScreenCapture.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::ChildProcess;

namespace {

constexpr int windowWidth = 800;
constexpr int windowHeight = 600;
// The default gamma: with 1.0 a gamma that the shaders ignore would look the same.
constexpr double demoGamma = 0.8;

struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;

    uint8_t at(int x, int y, int channel) const {
        return pixels[(static_cast<size_t>(y) * width + x) * channels + channel];
    }
};

Picture loadPng(const std::filesystem::path& path, int channels) {
    Picture picture{0, 0, channels, {}};
    int fileChannels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &fileChannels, channels);
    if (pixels == nullptr) {
        throw std::runtime_error("cannot load " + path.string());
    }
    picture.pixels.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * channels);
    stbi_image_free(pixels);
    return picture;
}

void savePng(const std::filesystem::path& path, const Picture& picture) {
    if (stbi_write_png(path.c_str(), picture.width, picture.height, picture.channels, picture.pixels.data(),
                       picture.width * picture.channels) == 0) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// The demo's window, which opens at the top left of the otherwise empty screen.
Picture windowOf(const TestSupport::ScreenImage& screen) {
    Picture picture{windowWidth, windowHeight, 3, {}};
    picture.pixels.reserve(static_cast<size_t>(windowWidth) * windowHeight * 3);
    for (int y = 0; y < windowHeight; ++y) {
        for (int x = 0; x < windowWidth; ++x) {
            const auto p = screen.at(x, y);
            picture.pixels.insert(picture.pixels.end(), p.begin(), p.end());
        }
    }
    return picture;
}

// Means of 4 x 4 pixels keep what a scene shows, where things stand and how bright they are, and let go of
// the single pixels along edges in which rasterisers of other CPUs may differ.
constexpr int meanSize = 4;

Picture localMeans(const Picture& picture) {
    Picture means{picture.width / meanSize, picture.height / meanSize, picture.channels, {}};
    means.pixels.resize(static_cast<size_t>(means.width) * means.height * means.channels);
    for (int y = 0; y < means.height; ++y) {
        for (int x = 0; x < means.width; ++x) {
            for (int c = 0; c < picture.channels; ++c) {
                int sum = 0;
                for (int dy = 0; dy < meanSize; ++dy) {
                    for (int dx = 0; dx < meanSize; ++dx) {
                        sum += picture.at(x * meanSize + dx, y * meanSize + dy, c);
                    }
                }
                means.pixels[(static_cast<size_t>(y) * means.width + x) * means.channels + c] =
                    static_cast<uint8_t>((sum + meanSize * meanSize / 2) / (meanSize * meanSize));
            }
        }
    }
    return means;
}

struct Difference {
    double share = 0.0; // of the pixels whose largest channel difference is over the tolerance
    int largest = 0;
};

Difference compare(const Picture& shown, const Picture& expected, int tolerance) {
    Difference difference;
    size_t over = 0;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            int pixel = 0;
            for (int c = 0; c < 3; ++c) {
                pixel = std::max(pixel, std::abs(shown.at(x, y, c) - expected.at(x, y, c)));
            }
            over += pixel > tolerance ? 1 : 0;
            difference.largest = std::max(difference.largest, pixel);
        }
    }
    difference.share = static_cast<double>(over) / (static_cast<double>(expected.width) * expected.height);
    return difference;
}

// The sRGB transfer functions, which the GPU applies when it samples the sRGB textures and when it writes
// the sRGB swapchain image.
double decode(int value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int encode(double linear) {
    const double c = std::clamp(linear, 0.0, 1.0);
    const double s = c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
    return static_cast<int>(std::lround(s * 255.0));
}

// A texture stretched over the window by a full-screen draw, as its sampler reads it at the centre of
// window pixel (x, y): bilinear between the four nearest texels, in linear light, wrapping at the edges.
std::array<double, 4> sampled(const Picture& texture, int x, int y) {
    const double u = (x + 0.5) * texture.width / windowWidth - 0.5;
    const double v = (y + 0.5) * texture.height / windowHeight - 0.5;
    const int u0 = static_cast<int>(std::floor(u));
    const int v0 = static_cast<int>(std::floor(v));
    const double fu = u - u0;
    const double fv = v - v0;
    std::array<double, 4> result{};
    for (int dv = 0; dv <= 1; ++dv) {
        for (int du = 0; du <= 1; ++du) {
            const double weight = (du ? fu : 1.0 - fu) * (dv ? fv : 1.0 - fv);
            const int tu = (u0 + du + texture.width) % texture.width;
            const int tv = (v0 + dv + texture.height) % texture.height;
            for (int c = 0; c < 3; ++c) {
                result[c] += weight * decode(texture.at(tu, tv, c));
            }
            result[3] += weight * texture.at(tu, tv, 3) / 255.0;
        }
    }
    return result;
}

double gammaApplied(double linear) {
    return std::pow(std::max(linear, 0.0), 1.0 / demoGamma);
}

// The closing page replaces the whole frame: its colours times its alpha, through the gamma.
Picture closingPageAsShown(const Picture& page) {
    Picture picture{windowWidth, windowHeight, 3, {}};
    picture.pixels.reserve(static_cast<size_t>(windowWidth) * windowHeight * 3);
    for (int y = 0; y < windowHeight; ++y) {
        for (int x = 0; x < windowWidth; ++x) {
            const std::array<double, 4> texel = sampled(page, x, y);
            for (int c = 0; c < 3; ++c) {
                picture.pixels.push_back(static_cast<uint8_t>(encode(gammaApplied(texel[c] * texel[3]))));
            }
        }
    }
    return picture;
}

// Share of the overlay's nearly opaque places where the window shows the overlay's colour: blended by an
// alpha of at least 0.85, the scene behind can move it by little.
double overlayCoverage(const Picture& shown, const Picture& overlay) {
    int solid = 0;
    int matching = 0;
    for (int y = 0; y < windowHeight; ++y) {
        for (int x = 0; x < windowWidth; ++x) {
            const std::array<double, 4> texel = sampled(overlay, x, y);
            if (texel[3] < 0.85) {
                continue;
            }
            ++solid;
            bool same = true;
            for (int c = 0; c < 3; ++c) {
                same = same && std::abs(shown.at(x, y, c) - encode(gammaApplied(texel[c]))) <= 48;
            }
            matching += same ? 1 : 0;
        }
    }
    return solid == 0 ? 0.0 : static_cast<double>(matching) / solid;
}

// Renamed into place, so that the demo never reads half a time.
void writeWhole(const std::filesystem::path& path, const std::string& text) {
    const std::filesystem::path partial = path.string() + ".part";
    TestSupport::writeBytes(partial, text);
    std::filesystem::rename(partial, path);
}

// A frame's picture reaches the screen some frames after its position read: an update reads the clock,
// records the frame, waits for the frame in flight before last, acquires a swapchain image, submits and
// presents. The swapchain has three images (llvmpipe's minimum, which the engine asks for) presented in
// order, so an acquire can only return once one of the three images before it has been given back, which
// happens when its present is done; the third update after the first one at a new time therefore
// acquires only after that first frame's present, and the read of the update after it is the fourth
// after the first at that time. Eight leave room for one more image and for the X server's own queue.
constexpr uint64_t readsUntilShown = 8;

class DemoRun {
public:
    struct Read {
        uint64_t count;
        double seconds;
    };

    explicit DemoRun(const std::filesystem::path& workingDirectory) {
        writeWhole(clock, "0\n");
        ChildProcess::Options options;
        char gammaText[16];
        *std::to_chars(gammaText, gammaText + sizeof gammaText - 1, demoGamma).ptr = '\0';
        options.args = {DEMO_BINARY, gammaText};
        options.workingDirectory = workingDirectory;
        options.extraEnvironment = {std::string("LD_LIBRARY_PATH=") + VANTOR_AUDIO_CONTROL_DIR,
                                    "VANTOR_AUDIO_CLOCK_FILE=" + clock.string(),
                                    "VANTOR_AUDIO_READS_FILE=" + reads.string()};
        child.emplace(options);
        child->closeInput();
    }

    // Sets the music to `seconds` and returns once a frame drawn at that time is on the screen; false
    // when the demo ended or drew no such frame within a minute.
    bool show(double seconds) {
        char text[32];
        *std::to_chars(text, text + sizeof text - 1, seconds).ptr = '\0';
        writeWhole(clock, std::string(text) + "\n");
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (std::chrono::steady_clock::now() < deadline) {
            const std::vector<Read> all = readsSoFar();
            // The time is new to this run, so its first read came after the clock was set.
            const auto first = std::find_if(all.begin(), all.end(),
                                            [&](const Read& read) { return read.seconds == seconds; });
            if (first != all.end() && all.back().count >= first->count + readsUntilShown) {
                return true;
            }
            if (child->wait(0ms)) {
                return false;
            }
            // The wait above pauses only while the demo prints nothing; a pause of its own keeps this loop
            // off the CPU that llvmpipe draws with.
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The audio library's test build appends "<count> <seconds>" for every position read; a last line
    // without its newline is still being written.
    std::vector<Read> readsSoFar() const {
        const std::string text = TestSupport::readBytes(reads);
        std::vector<Read> all;
        for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            Read read{};
            const auto counted = std::from_chars(text.data() + start, text.data() + end, read.count);
            if (counted.ec == std::errc() && counted.ptr != text.data() + end) {
                std::from_chars(counted.ptr + 1, text.data() + end, read.seconds);
                all.push_back(read);
            }
        }
        return all;
    }

    const TestSupport::TemporaryDirectory temporary;
    const std::filesystem::path clock = temporary.path() / "clock";
    const std::filesystem::path reads = temporary.path() / "reads";
    std::optional<ChildProcess> child;
};

struct Scene {
    double seconds;
    const char* shows;
    bool hud;
};

// The HUD image is picked by rand() whenever a frame first sees a tenth of a second that is a multiple of
// 3. None of these times is one, and the run starts at 0, which the pick counts as seen: the demo shows
// overlay 0 throughout, whatever rand() returns.
const Scene scenes[] = {
    {3.1, "the reactor from above, its rings turning", false},
    {8.0, "the intro under the HUD, the astronaut on the left", true},
    {21.7, "the craft on the floor under the HUD", true},
    {50.0, "the astronaut by the window, the camera rolled by 5 degrees", false},
    {65.0, "the drones under the roof, the camera rolled by -7 degrees", false},
    {99.1, "the astronaut and the clones under the HUD", true},
};
constexpr double closingAt = 110.0;

// Over 4 x 4 means, llvmpipe compiling for other CPUs (SSE2 to AVX2, with 128- or 256-bit vectors)
// differs by 3 levels at most; a picture seen through a camera turned by half a degree, or with the
// character at its model's own size, is off by more than 8 in more than 7 % of the means.
constexpr int sceneTolerance = 8;
constexpr double sceneShare = 0.01;
// A pose a few degrees off moves only an outline, so few means change, but by far more than a CPU moves
// any: with the character turned by 3 degrees 0.3 % of the means at 8 s are off by more than 8, under the
// limit above, and 25 of them (0.08 %) by more than 16, where other CPUs leave none.
constexpr int farTolerance = 16;
constexpr double farShare = 0.0002;

// The closing page, computed from its file, matches the window to 1 level; sampled without filtering it
// is off by more than 4 in 2.6 % of the pixels, along its letters and stars.
constexpr int closingTolerance = 4;
constexpr double closingShare = 0.002;

std::filesystem::path referenceOf(double seconds) {
    char name[32];
    std::snprintf(name, sizeof name, "%gs.png", seconds);
    return std::filesystem::path(PICTURES_DIRECTORY) / name;
}

std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f %%", share * 100.0);
    return text;
}

// The window at each time in turn, from one run of the demo in `workingDirectory`, which Escape must then
// end cleanly. A time that shows no frame fails the test and ends the captures early.
std::map<double, Picture> capturesAt(const std::vector<double>& times,
                                     const std::filesystem::path& workingDirectory) {
    std::map<double, Picture> shots;
    DemoRun demo(workingDirectory);
    if (!demo.child->waitForOutput("OK!\n", 60s)) {
        ADD_FAILURE() << demo.child->output();
        return shots;
    }
    for (double seconds : times) {
        EXPECT_NE(static_cast<int>(seconds * 10.0) % 3, 0) << seconds << " s would pick another HUD image";
        if (!demo.show(seconds)) {
            ADD_FAILURE() << "no frame at " << seconds << " s\n" << demo.child->output();
            return shots;
        }
        shots[seconds] = windowOf(TestSupport::captureScreen());
    }
    EXPECT_EQ(TestSupport::quitWithEscape(*demo.child), 0) << demo.child->output();
    const std::string& out = demo.child->output();
    EXPECT_TRUE(out.ends_with("Exit.\n")) << out;
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
    return shots;
}

TEST(DemoPicture, ScenesHudAndClosingImageShowAtTheirTimes) {
    std::vector<double> times;
    for (const Scene& scene : scenes) {
        times.push_back(scene.seconds);
    }
    times.push_back(closingAt);
    std::map<double, Picture> shots = capturesAt(times, DEMO_WORKING_DIRECTORY);
    ASSERT_EQ(shots.size(), times.size());

    if (std::getenv("VANTOR_REMAKE_PICTURES") != nullptr) {
        for (const Scene& scene : scenes) {
            savePng(referenceOf(scene.seconds), localMeans(shots[scene.seconds]));
        }
        GTEST_SKIP() << "pictures written to " << PICTURES_DIRECTORY;
    }

    const std::filesystem::path textures = std::filesystem::path(DEMO_WORKING_DIRECTORY) / "data/Textures";
    const Picture overlay = loadPng(textures / "Kelvane25-hudOverlay_0.png", 4);
    for (const Scene& scene : scenes) {
        const Picture& shot = shots[scene.seconds];
        const Picture means = localMeans(shot);
        const Picture reference = loadPng(referenceOf(scene.seconds), 3);
        const Difference difference = compare(means, reference, sceneTolerance);
        const Difference far = compare(means, reference, farTolerance);
        const double coverage = overlayCoverage(shot, overlay);
        std::printf("%g s: %s of the means off by more than %d, %s by more than %d, at most %d; overlay 0 "
                    "covered %.3f\n",
                    scene.seconds, percent(difference.share).c_str(), sceneTolerance,
                    percent(far.share).c_str(), farTolerance, difference.largest, coverage);
        EXPECT_LT(difference.share, sceneShare)
            << scene.seconds << " s must show " << scene.shows << ": " << percent(difference.share)
            << " of the means are off by more than " << sceneTolerance << ", by up to " << difference.largest;
        EXPECT_LT(far.share, farShare)
            << scene.seconds << " s must show " << scene.shows << ": " << percent(far.share)
            << " of the means are off by more than " << farTolerance << ", by up to " << far.largest;
        // Overlay 0 over the bright floor at 21.7 s covers 0.88, elsewhere 1; the other overlays, which
        // share its corners, reach 0.52 where overlay 0 shows.
        if (scene.hud) {
            EXPECT_GT(coverage, 0.75) << "overlay 0 at " << scene.seconds << " s";
        } else {
            EXPECT_LT(coverage, 0.25) << "no overlay at " << scene.seconds << " s";
        }
    }

    const Difference closing =
        compare(shots[closingAt], closingPageAsShown(loadPng(textures / "Kelvane25-finalPage.png", 4)),
                closingTolerance);
    std::printf("%g s: %s of the pixels off by more than %d, at most %d\n", closingAt,
                percent(closing.share).c_str(), closingTolerance, closing.largest);
    EXPECT_LT(closing.share, closingShare)
        << "the closing page, filtered, at " << closingAt << " s: " << percent(closing.share)
        << " of the pixels are off by more than " << closingTolerance << ", by up to " << closing.largest;
}

// Moments at which the full-screen effects are on, with the values that the tracks of
// tools/timeline/timeline.txt give them there, at 40/3 rows a second.
struct Effect {
    double seconds;
    const char* shows;
    double fade;
    double flash;
};

const Effect effects[] = {
    // Row 14.67 of the fade in, which goes from 1 at row 0 to 0 at row 32 along a smoothstep: t = 0.4583.
    {1.1, "the reactor fading in from black", 1.0 - 0.4376, 0.0},
    // Row 965.33 of the flash on the first hit of the peak, from 1 at row 960 down to 0 at row 976.
    {72.4, "the first flash of the peak", 0.0, 0.6667},
};

// The effects over frames of the same device: rounded to whole levels before and after them, the channels
// stay within 2 levels of what the effect makes of the frame without it, and the middle, where an edge
// may cross, within 0.02 of it on average in linear light (the unchanged demo is within 0.006 there). Without
// the flash draw the middle at 72.4 s is off by 0.6; with the fade and flash values swapped, 93 % of the
// channels at 1.1 s are off.
constexpr int effectTolerance = 2;
constexpr double effectShare = 0.001;
constexpr double middleTolerance = 0.02;

// The middle 16 x 16 pixels of the window, where the flash has its full strength.
bool inMiddle(int x, int y) {
    return std::abs(2 * x + 1 - windowWidth) <= 16 && std::abs(2 * y + 1 - windowHeight) <= 16;
}

// Against the same frames drawn without the two tracks, whose files are left out so that both read 0, in
// linear light: the fade multiplies the whole frame by 1 - fade, and the flash adds at most its strength
// anywhere and all of it in the middle.
TEST(DemoPicture, FadeAndFlashShowOverTheFrameAsTheirTracksSay) {
    std::vector<double> times;
    for (const Effect& effect : effects) {
        times.push_back(effect.seconds);
    }
    const DemoData withoutEffects({"sync_fade.track", "sync_flash.track"});
    std::map<double, Picture> plain = capturesAt(times, withoutEffects.root);
    std::map<double, Picture> shots = capturesAt(times, DEMO_WORKING_DIRECTORY);
    ASSERT_EQ(plain.size(), times.size());
    ASSERT_EQ(shots.size(), times.size());

    for (const Effect& effect : effects) {
        const Picture& shot = shots[effect.seconds];
        const Picture& without = plain[effect.seconds];
        size_t outside = 0;
        int largest = 0;
        std::array<double, 3> middleShown{};
        std::array<double, 3> middleExpected{};
        int middle = 0;
        for (int y = 0; y < windowHeight; ++y) {
            for (int x = 0; x < windowWidth; ++x) {
                middle += inMiddle(x, y) ? 1 : 0;
                for (int c = 0; c < 3; ++c) {
                    const double faded = decode(without.at(x, y, c)) * (1.0 - effect.fade);
                    const double flashed = std::min(faded + effect.flash, 1.0);
                    const int shown = shot.at(x, y, c);
                    const int by = std::max({encode(faded) - shown, shown - encode(flashed), 0});
                    outside += by > effectTolerance ? 1 : 0;
                    largest = std::max(largest, by);
                    if (inMiddle(x, y)) {
                        middleShown[c] += decode(shown);
                        middleExpected[c] += flashed;
                    }
                }
            }
        }
        const double share = static_cast<double>(outside) / (3.0 * windowWidth * windowHeight);
        std::printf("%g s: %s of the channels off by more than %d, at most %d; the middle %.3f, %.3f, %.3f "
                    "for %.3f, %.3f, %.3f\n",
                    effect.seconds, percent(share).c_str(), effectTolerance, largest, middleShown[0] / middle,
                    middleShown[1] / middle, middleShown[2] / middle, middleExpected[0] / middle,
                    middleExpected[1] / middle, middleExpected[2] / middle);
        EXPECT_LT(share, effectShare)
            << effect.seconds << " s must show " << effect.shows << ": " << percent(share)
            << " of the channels are off by more than " << effectTolerance << ", by up to " << largest;
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(middleShown[c] / middle, middleExpected[c] / middle, middleTolerance)
                << effect.seconds << " s must show " << effect.shows << " in the middle, channel " << c;
        }
    }
}

} // namespace
