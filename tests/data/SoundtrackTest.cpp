// The soundtrack as a prescanning decoder sees it.
#include "Files.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

const char* const Path = DATA_ROOT "/data/soundtrack.mp3";
constexpr long Rate = 44100;
constexpr off_t Frames = 120 * Rate;

struct Decoder {
    Decoder() {
        mpg123_init();
        handle = mpg123_new(nullptr, nullptr);
    }
    ~Decoder() {
        mpg123_delete(handle);
        mpg123_exit();
    }
    mpg123_handle* handle;
};

} // namespace

// Without the Info tag the length comes out longer by the encoder's delay and padding, and the demo's
// clock would drift from the track rows by that much at the end.
TEST(Soundtrack, InfoTagGivesTheExactLength) {
    const std::string bytes = TestSupport::readBytes(Path);
    ASSERT_GT(bytes.size(), 1000000u);
    EXPECT_NE(bytes.substr(0, 200).find("Info"), std::string::npos);
    EXPECT_LT(bytes.size(), 2200000u) << "128 kbit/s for two minutes";

    Decoder d;
    ASSERT_NE(d.handle, nullptr);
    ASSERT_EQ(mpg123_param(d.handle, MPG123_FLAGS, MPG123_GAPLESS, 0.0), MPG123_OK);
    ASSERT_EQ(mpg123_open(d.handle, Path), MPG123_OK);
    long rate = 0;
    int channels = 0, encoding = 0;
    ASSERT_EQ(mpg123_getformat(d.handle, &rate, &channels, &encoding), MPG123_OK);
    EXPECT_EQ(rate, Rate);
    EXPECT_EQ(channels, 2);
    ASSERT_EQ(mpg123_scan(d.handle), MPG123_OK);
    EXPECT_EQ(mpg123_length(d.handle), Frames);
}

// Music in every section: no stretch of more than a bar (2.4 s) falls silent before the fade-out.
TEST(Soundtrack, NoSectionIsSilent) {
    Decoder d;
    ASSERT_EQ(mpg123_open(d.handle, Path), MPG123_OK);
    mpg123_format_none(d.handle);
    ASSERT_EQ(mpg123_format(d.handle, Rate, MPG123_STEREO, MPG123_ENC_SIGNED_16), MPG123_OK);
    std::vector<short> samples;
    std::vector<unsigned char> buffer(1 << 16);
    size_t done = 0;
    int result = MPG123_OK;
    while ((result = mpg123_read(d.handle, buffer.data(), buffer.size(), &done)) == MPG123_OK ||
           result == MPG123_NEW_FORMAT || done > 0) {
        const auto* s = reinterpret_cast<const short*>(buffer.data());
        samples.insert(samples.end(), s, s + done / 2);
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
    }
    const size_t bar = static_cast<size_t>(2.4 * Rate) * 2;
    ASSERT_GE(samples.size(), 48 * bar);
    for (size_t b = 0; b < 48; ++b) {
        double sum = 0.0;
        for (size_t i = b * bar; i < (b + 1) * bar; ++i)
            sum += static_cast<double>(samples[i]) * samples[i];
        EXPECT_GT(std::sqrt(sum / static_cast<double>(bar)), 500.0) << "bar " << b;
    }
}
