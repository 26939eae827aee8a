// The HUD overlays and the closing page as the engine loads them: 8-bit RGBA, no flip.
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct Image {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba;
};

Image load(const std::string& name) {
    Image image;
    int channels = 0;
    const std::unique_ptr<unsigned char, void (*)(void*)> pixels(
        stbi_load((DATA_ROOT "/data/Textures/" + name).c_str(), &image.width, &image.height, &channels, 4),
        stbi_image_free);
    if (pixels)
        image.rgba.assign(pixels.get(), pixels.get() + static_cast<size_t>(image.width) * image.height * 4);
    return image;
}

std::string hudName(int i) {
    return "Kelvane25-hudOverlay_" + std::to_string(i) + ".png";
}

} // namespace

// An overlay must let the picture through almost everywhere and still draw something clearly visible.
TEST(Textures, HudOverlaysAreMostlyTransparentWithVisibleMarkings) {
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(hudName(i));
        const Image image = load(hudName(i));
        ASSERT_EQ(image.width, 1280);
        ASSERT_EQ(image.height, 720);
        size_t clear = 0, strong = 0;
        for (size_t p = 3; p < image.rgba.size(); p += 4) {
            clear += image.rgba[p] == 0 ? 1 : 0;
            strong += image.rgba[p] >= 128 ? 1 : 0;
        }
        const size_t total = image.rgba.size() / 4;
        EXPECT_GT(clear, total * 7 / 10);
        EXPECT_GT(strong, total / 500);
    }
}

TEST(Textures, HudOverlaysDifferFromEachOther) {
    std::vector<Image> images;
    for (int i = 0; i < 8; ++i)
        images.push_back(load(hudName(i)));
    for (int a = 0; a < 8; ++a)
        for (int b = a + 1; b < 8; ++b)
            EXPECT_NE(images[a].rgba, images[b].rgba) << hudName(a) << " and " << hudName(b);
}

// The closing page is drawn opaque and replaces the frame: no pixel may rely on what is behind it.
TEST(Textures, FinalPageIsOpaqueAndNotBlank) {
    const Image image = load("Kelvane25-finalPage.png");
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    size_t bright = 0;
    for (size_t p = 0; p < image.rgba.size(); p += 4) {
        ASSERT_EQ(image.rgba[p + 3], 255) << "pixel " << p / 4;
        bright += image.rgba[p] > 200 && image.rgba[p + 1] > 200 && image.rgba[p + 2] > 200 ? 1 : 0;
    }
    // The title and credits in light text.
    EXPECT_GT(bright, image.rgba.size() / 4 / 100);
}
