/*
 * Implements Font loading and Canvas drawing for texture generation. Each shape passes a bounding
 * box and a coverage function to paint, which samples pixel centres and hands any coverage above
 * zero to blend for straight-alpha "over" compositing. Coverage comes from a signed distance
 * through coverageFromDistance, which gives edges a one-pixel ramp. Text goes glyph by glyph
 * through stb_truetype subpixel bitmaps, and writePng quantises the float pixels to 8 bits.
 */
#include "Canvas.h"

#include <stb/stb_image_write.h>
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace TextureGen {

namespace {

float coverageFromDistance(float distance) {
    // A distance of -0.5 or less gives full coverage and 0.5 or more gives none; a pixel centre
    // 0.2 outside an edge gets 0.3.
    return std::clamp(0.5f - distance, 0.0f, 1.0f);
}

float segmentDistance(glm::vec2 p, glm::vec2 a, glm::vec2 b) {
    const glm::vec2 ab = b - a;
    // Clamping t to 0..1 rounds the segment's ends; the 1e-6 floor keeps a == b from dividing by
    // zero, in which case t is 0 and the distance is to a.
    const float t = std::clamp(glm::dot(p - a, ab) / std::max(glm::dot(ab, ab), 1e-6f), 0.0f, 1.0f);
    return glm::length(p - (a + t * ab));
}

float boxDistance(glm::vec2 p, glm::vec2 min, glm::vec2 max) {
    const glm::vec2 c = (min + max) * 0.5f, half = (max - min) * 0.5f;
    const glm::vec2 d = glm::abs(p - c) - half;
    // The distance is negative inside and Euclidean outside: for the box 0..10, (5, 5) gives -5
    // and (13, 14) gives 5.
    return glm::length(glm::max(d, glm::vec2(0.0f))) + std::min(std::max(d.x, d.y), 0.0f);
}

} // namespace

Font::Font(const std::string& path) : fontInfo(new stbtt_fontinfo) {
    std::ifstream in(path, std::ios::binary);
    data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // stb_truetype keeps pointers into data, so data has to stay alive as long as fontInfo. Index
    // 0 selects the first font in the file.
    if (data.empty() || !stbtt_InitFont(fontInfo, data.data(), stbtt_GetFontOffsetForIndex(data.data(), 0))) {
        // The destructor does not run when a constructor throws, so fontInfo is freed here.
        delete fontInfo;
        throw std::runtime_error("cannot read font " + path);
    }
}

Font::~Font() {
    delete fontInfo;
}

Canvas::Canvas(int width, int height, glm::vec4 background)
    : w(width), h(height), pixels(static_cast<size_t>(width) * height, background) {}

void Canvas::blend(int x, int y, glm::vec4 colour, float coverage) {
    // No bounds check is made here; paint and text pass only coordinates inside the canvas.
    glm::vec4& dst = pixels[static_cast<size_t>(y) * w + x];
    const float a = colour.a * coverage;
    const float outA = a + dst.a * (1.0f - a);
    if (outA <= 0.0f)
        return;
    // Straight-alpha "over": drawing full-alpha colour at coverage 0.5 on a transparent pixel
    // gives the full colour at alpha 0.5, not a darkened one.
    const glm::vec3 rgb = (glm::vec3(colour) * a + glm::vec3(dst) * dst.a * (1.0f - a)) / outA;
    dst = glm::vec4(rgb, outA);
}

template <typename Coverage>
void Canvas::paint(glm::vec2 min, glm::vec2 max, glm::vec4 colour, Coverage coverage) {
    // The box grows by one pixel on each side to take in the anti-aliased fringe and is clamped to
    // the canvas; a box wholly off-canvas ends with x0 > x1 or y0 > y1 and draws nothing.
    const int x0 = std::max(0, static_cast<int>(std::floor(min.x)) - 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(min.y)) - 1);
    const int x1 = std::min(w - 1, static_cast<int>(std::ceil(max.x)) + 1);
    const int y1 = std::min(h - 1, static_cast<int>(std::ceil(max.y)) + 1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float c = coverage(glm::vec2(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f));
            if (c > 0.0f)
                blend(x, y, colour, c);
        }
}

void Canvas::fillRect(glm::vec2 min, glm::vec2 max, glm::vec4 colour) {
    paint(min, max, colour, [&](glm::vec2 p) { return coverageFromDistance(boxDistance(p, min, max)); });
}

void Canvas::strokeRect(glm::vec2 min, glm::vec2 max, float width, glm::vec4 colour) {
    paint(min - width, max + width, colour, [&](glm::vec2 p) {
        // |distance| - width/2 makes a band of the given width centred on the outline, half inside
        // the rectangle and half outside.
        return coverageFromDistance(std::abs(boxDistance(p, min, max)) - width * 0.5f);
    });
}

void Canvas::line(glm::vec2 a, glm::vec2 b, float width, glm::vec4 colour) {
    paint(glm::min(a, b) - width, glm::max(a, b) + width, colour,
          [&](glm::vec2 p) { return coverageFromDistance(segmentDistance(p, a, b) - width * 0.5f); });
}

void Canvas::disc(glm::vec2 centre, float radius, glm::vec4 colour) {
    paint(centre - radius, centre + radius, colour,
          [&](glm::vec2 p) { return coverageFromDistance(glm::length(p - centre) - radius); });
}

void Canvas::arc(glm::vec2 centre, float radius, float width, float fromDegrees, float toDegrees,
                 glm::vec4 colour) {
    const float extent = radius + width;
    paint(centre - extent, centre + extent, colour, [&](glm::vec2 p) {
        const glm::vec2 d = p - centre;
        // Image y grows downward, so atan2(x, -y) is 0 at the top and grows clockwise: right is
        // 90, bottom 180, left -90.
        float angle = glm::degrees(std::atan2(d.x, -d.y));
        // Adding 360 lets an arc wrap past the top: from 300 to 420, a point at 30 becomes 390 and
        // is drawn.
        if (angle < fromDegrees)
            angle += 360.0f;
        if (angle > toDegrees)
            return 0.0f;
        return coverageFromDistance(std::abs(glm::length(d) - radius) - width * 0.5f);
    });
}

void Canvas::verticalGradient(glm::vec4 top, glm::vec4 bottom) {
    for (int y = 0; y < h; ++y) {
        // t = y / (h - 1) puts top exactly on the first row and bottom on the last; the rows are
        // overwritten, not blended.
        const glm::vec4 c = glm::mix(top, bottom, static_cast<float>(y) / static_cast<float>(h - 1));
        std::fill_n(pixels.begin() + static_cast<ptrdiff_t>(y) * w, w, c);
    }
}

float Canvas::textWidth(const Font& font, const std::string& text, float pixelHeight) {
    const float scale = stbtt_ScaleForPixelHeight(&font.info(), pixelHeight);
    float width = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        int advance = 0, bearing = 0;
        // Each byte is taken as one codepoint, cast through unsigned char so bytes above 127 do
        // not go negative.
        stbtt_GetCodepointHMetrics(&font.info(), static_cast<unsigned char>(text[i]), &advance, &bearing);
        width += static_cast<float>(advance) * scale;
        if (i + 1 < text.size())
            width += scale * static_cast<float>(stbtt_GetCodepointKernAdvance(
                                 &font.info(), static_cast<unsigned char>(text[i]),
                                 static_cast<unsigned char>(text[i + 1])));
    }
    return width;
}

float Canvas::text(const Font& font, const std::string& text, glm::vec2 at, float pixelHeight,
                   glm::vec4 colour, Align align) {
    const float total = textWidth(font, text, pixelHeight);
    float x = at.x - (align == Align::Center ? total * 0.5f : align == Align::Right ? total : 0.0f);
    const float scale = stbtt_ScaleForPixelHeight(&font.info(), pixelHeight);
    for (size_t i = 0; i < text.size(); ++i) {
        const int cp = static_cast<unsigned char>(text[i]);
        // The fractional part of x goes to stb as a subpixel shift, so x = 10.3 renders the glyph
        // shifted by 0.3 and places it from column 10 + ox.
        const float shift = x - std::floor(x);
        int gw = 0, gh = 0, ox = 0, oy = 0;
        unsigned char* bitmap =
            stbtt_GetCodepointBitmapSubpixel(&font.info(), scale, scale, shift, 0.0f, cp, &gw, &gh, &ox, &oy);
        const int left = static_cast<int>(std::floor(x)) + ox, top = static_cast<int>(std::floor(at.y)) + oy;
        for (int gy = 0; gy < gh; ++gy)
            for (int gx = 0; gx < gw; ++gx) {
                const int px = left + gx, py = top + gy;
                // Glyphs are clipped pixel by pixel here, since they do not pass through paint's
                // clamping.
                if (px >= 0 && py >= 0 && px < w && py < h && bitmap[gy * gw + gx])
                    blend(px, py, colour, static_cast<float>(bitmap[gy * gw + gx]) / 255.0f);
            }
        stbtt_FreeBitmap(bitmap, nullptr);
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&font.info(), cp, &advance, &bearing);
        x += static_cast<float>(advance) * scale;
        if (i + 1 < text.size())
            x += scale * static_cast<float>(stbtt_GetCodepointKernAdvance(
                             &font.info(), cp, static_cast<unsigned char>(text[i + 1])));
    }
    return total;
}

void Canvas::writePng(const std::string& path) const {
    std::vector<unsigned char> bytes(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            bytes[4 * i + c] =
                static_cast<unsigned char>(std::lround(std::clamp(pixels[i][c], 0.0f, 1.0f) * 255.0f));
    // This stb setting is global, so it also applies to every later PNG written in the process.
    stbi_write_png_compression_level = 9;
    // stbi_write_png looks at no write's result: a full disk would leave a cut picture taken for a whole one.
    std::ofstream out(path, std::ios::binary);
    const auto write = [](void* context, void* data, int size) {
        static_cast<std::ofstream*>(context)->write(static_cast<const char*>(data), size);
    };
    // The stride is w × 4 bytes per row.
    const bool made = stbi_write_png_to_func(write, &out, w, h, 4, bytes.data(), w * 4) != 0;
    out.close();
    if (!made || !out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace TextureGen
