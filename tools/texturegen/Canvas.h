#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <string>
#include <vector>

struct stbtt_fontinfo;

namespace TextureGen {

// A TrueType font file loaded whole; throws std::runtime_error when it cannot be read or parsed.
class Font {
public:
    explicit Font(const std::string& path);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    const stbtt_fontinfo& info() const { return *fontInfo; }

private:
    std::vector<unsigned char> data;
    stbtt_fontinfo* fontInfo;
};

enum class Align { Left, Center, Right };

// An RGBA image with straight (not premultiplied) alpha, as the HUD's alpha blending expects. Shapes are
// drawn with anti-aliased edges from their distance functions and composited "over" what is there.
class Canvas {
public:
    Canvas(int width, int height, glm::vec4 background = glm::vec4(0.0f));

    void fillRect(glm::vec2 min, glm::vec2 max, glm::vec4 colour);
    void strokeRect(glm::vec2 min, glm::vec2 max, float width, glm::vec4 colour);
    void line(glm::vec2 a, glm::vec2 b, float width, glm::vec4 colour);
    void disc(glm::vec2 centre, float radius, glm::vec4 colour);
    // Ring of the given stroke width; angles in degrees, clockwise from the top.
    void arc(glm::vec2 centre, float radius, float width, float fromDegrees, float toDegrees,
             glm::vec4 colour);
    void ring(glm::vec2 centre, float radius, float width, glm::vec4 colour) {
        arc(centre, radius, width, 0.0f, 360.0f, colour);
    }
    // Vertical gradient over the whole canvas, replacing what is there.
    void verticalGradient(glm::vec4 top, glm::vec4 bottom);
    // Text with its baseline at `at.y`; returns the advance width in pixels.
    float text(const Font& font, const std::string& text, glm::vec2 at, float pixelHeight, glm::vec4 colour,
               Align align = Align::Left);
    static float textWidth(const Font& font, const std::string& text, float pixelHeight);

    // Writes the canvas as an 8-bit RGBA PNG; throws std::runtime_error on failure.
    void writePng(const std::string& path) const;

private:
    template <typename Coverage>
    void paint(glm::vec2 min, glm::vec2 max, glm::vec4 colour, Coverage coverage);
    void blend(int x, int y, glm::vec4 colour, float coverage);

    int w, h;
    std::vector<glm::vec4> pixels;
};

} // namespace TextureGen
