#include "ChildProcess.h"
#include "TemporaryDirectory.h"
#include "WindowFixture.h"

#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::ChildProcess;
using TestSupport::ScreenImage;

namespace {

constexpr int windowWidth = 800;
constexpr int windowHeight = 600;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    std::array<int, 4> at(int x, int y) const {
        const size_t i = (static_cast<size_t>(y) * width + x) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
    }
};

Picture loadPicture(const std::string& path) {
    Picture picture;
    int channels = 0;
    stbi_uc* pixels = stbi_load(path.c_str(), &picture.width, &picture.height, &channels, 4);
    if (pixels == nullptr) {
        throw std::runtime_error("cannot load " + path);
    }
    picture.rgba.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * 4);
    stbi_image_free(pixels);
    return picture;
}

// The texel that the full-screen quad shows at window pixel (x, y): the image stretched over the window,
// top row first.
std::array<int, 4> texelUnder(const Picture& picture, int x, int y) {
    const int u = std::min(picture.width - 1, static_cast<int>((x + 0.5) * picture.width / windowWidth));
    const int v = std::min(picture.height - 1, static_cast<int>((y + 0.5) * picture.height / windowHeight));
    return picture.at(u, v);
}

bool close(const std::array<uint8_t, 3>& shown, const std::array<int, 4>& texel, int tolerance) {
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(shown[c]) - texel[c]) > tolerance) {
            return false;
        }
    }
    return true;
}

// The overlay as the GPU samples it at window pixel (x, y): bilinear, edges clamped.
std::array<double, 4> filteredUnder(const Picture& picture, int x, int y) {
    const double u = (x + 0.5) * picture.width / windowWidth - 0.5;
    const double v = (y + 0.5) * picture.height / windowHeight - 0.5;
    const int u0 = static_cast<int>(std::floor(u));
    const int v0 = static_cast<int>(std::floor(v));
    const double fu = u - u0;
    const double fv = v - v0;
    std::array<double, 4> result{};
    for (int dv = 0; dv <= 1; ++dv) {
        for (int du = 0; du <= 1; ++du) {
            const double weight = (du ? fu : 1.0 - fu) * (dv ? fv : 1.0 - fv);
            const auto texel = picture.at(std::clamp(u0 + du, 0, picture.width - 1),
                                          std::clamp(v0 + dv, 0, picture.height - 1));
            for (int c = 0; c < 4; ++c) {
                result[c] += weight * texel[c];
            }
        }
    }
    return result;
}

// Share of the overlay's nearly opaque places where the window shows the overlay's colour: blended by
// an alpha of at least 0.85, the scene behind can move it by little.
double overlayCoverage(const ScreenImage& screen, const Picture& overlay) {
    int solid = 0;
    int matching = 0;
    for (int y = 0; y < windowHeight; ++y) {
        for (int x = 0; x < windowWidth; ++x) {
            const std::array<double, 4> texel = filteredUnder(overlay, x, y);
            if (texel[3] < 0.85 * 255) {
                continue;
            }
            ++solid;
            const auto shown = screen.at(x, y);
            bool same = true;
            for (int c = 0; c < 3; ++c) {
                same = same && std::abs(shown[c] - texel[c]) <= 48;
            }
            matching += same ? 1 : 0;
        }
    }
    return solid == 0 ? 0.0 : static_cast<double>(matching) / solid;
}

double meanDifference(const ScreenImage& a, const ScreenImage& b) {
    double sum = 0.0;
    for (int y = 0; y < windowHeight; ++y) {
        for (int x = 0; x < windowWidth; ++x) {
            const auto p = a.at(x, y);
            const auto q = b.at(x, y);
            sum += std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]);
        }
    }
    return sum / (3.0 * windowWidth * windowHeight);
}

size_t distinctColours(const ScreenImage& screen) {
    std::set<uint32_t> colours;
    for (int y = 0; y < windowHeight; y += 3) {
        for (int x = 0; x < windowWidth; x += 3) {
            const auto p = screen.at(x, y);
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    }
    return colours.size();
}

// The whole demo on its real data, its music clock driven by the test through the audio library's test
// build: the window is captured at chosen moments of the music.
TEST(DemoPicture, ScenesHudAndClosingImageShowAtTheirTimes) {
    const TestSupport::TemporaryDirectory temporary;
    const std::filesystem::path clock = temporary.path() / "clock";
    std::ofstream(clock) << "0\n";

    ChildProcess::Options options;
    // Gamma 1 shows the images' own colours, so they can be compared with their files.
    options.args = {DEMO_BINARY, "1.0"};
    options.workingDirectory = DEMO_WORKING_DIRECTORY;
    options.extraEnvironment = {std::string("LD_LIBRARY_PATH=") + VANTOR_AUDIO_CONTROL_DIR,
                                "VANTOR_AUDIO_CLOCK_FILE=" + clock.string()};
    ChildProcess child(options);
    child.closeInput();
    ASSERT_TRUE(child.waitForOutput("OK!\n", 60s)) << child.output();

    std::map<double, ScreenImage> shots;
    for (double seconds : {3.0, 8.0, 20.0, 50.0, 99.0, 110.0}) {
        std::ofstream(clock) << seconds << "\n";
        // Two frames in flight and the presentation: a short wait shows the new time everywhere.
        std::this_thread::sleep_for(700ms);
        shots[seconds] = TestSupport::captureScreen();
    }

    ASSERT_EQ(TestSupport::quitWithEscape(child), 0) << child.output();
    const std::string& out = child.output();
    EXPECT_EQ(out.substr(out.size() - 6), "Exit.\n");
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;

    for (double seconds : {3.0, 8.0, 20.0, 50.0, 99.0}) {
        EXPECT_GT(distinctColours(shots[seconds]), 200u)
            << "a lit scene, not one colour, at " << seconds << " s";
    }
    const double sceneTimes[] = {3.0, 20.0, 50.0, 99.0};
    for (double a : sceneTimes) {
        for (double b : sceneTimes) {
            if (a < b) {
                EXPECT_GT(meanDifference(shots[a], shots[b]), 12.0) << a << " s and " << b << " s look alike";
            }
        }
    }

    double hudAt8 = 0.0;
    double hudAt50 = 0.0;
    for (int i = 0; i < 8; ++i) {
        const Picture overlay =
            loadPicture(std::string(DEMO_WORKING_DIRECTORY) + "/data/Textures/Kelvane25-hudOverlay_" +
                        std::to_string(i) + ".png");
        hudAt8 = std::max(hudAt8, overlayCoverage(shots[8.0], overlay));
        hudAt50 = std::max(hudAt50, overlayCoverage(shots[50.0], overlay));
    }
    EXPECT_GT(hudAt8, 0.9) << "one of the overlays shows at 8 s";
    EXPECT_LT(hudAt50, 0.5) << "no overlay shows at 50 s";

    // The closing page covers the window, transparent parts black.
    const Picture page =
        loadPicture(std::string(DEMO_WORKING_DIRECTORY) + "/data/Textures/Kelvane25-finalPage.png");
    int matching = 0;
    int samples = 0;
    for (int y = 1; y < windowHeight; y += 4) {
        for (int x = 1; x < windowWidth; x += 4) {
            std::array<int, 4> texel = texelUnder(page, x, y);
            for (int c = 0; c < 3; ++c) {
                texel[c] = texel[c] * texel[3] / 255;
            }
            matching += close(shots[110.0].at(x, y), texel, 40) ? 1 : 0;
            ++samples;
        }
    }
    EXPECT_GT(static_cast<double>(matching) / samples, 0.95) << "the closing image at 110 s";
}

} // namespace
