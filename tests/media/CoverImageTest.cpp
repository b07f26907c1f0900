// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/CoverImage.h"
#include "base/Base64.h"

#include "support/TempHome.h"

#include <cstring>
#include <gtest/gtest.h>
#include <png.h>

namespace clipvane
{
namespace
{

// Builds an interleaved pixel buffer in which red rises with x, green rises with y and blue stays
// at 128, with alpha fully opaque when there are 4 channels; for example, at width 300 the pixel
// at x 150 gets red 150 * 255 / 300 = 127.
CCoverImage Gradient(int width, int height, int channels)
{
    CCoverImage image;
    image.m_width = width;
    image.m_height = height;
    image.m_channels = channels;
    image.m_pixels.resize(static_cast<size_t>(width * height * channels));
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Rows are stored top to bottom with no padding, so pixel (x, y) starts at (y * width
            // + x) * channels.
            uint8_t* pixel = &image.m_pixels[static_cast<size_t>((y * width + x) * channels)];
            pixel[0] = static_cast<uint8_t>(x * 255 / width);
            pixel[1] = static_cast<uint8_t>(y * 255 / height);
            pixel[2] = 128;
            if (channels == 4)
            {
                pixel[3] = 255;
            }
        }
    }
    return image;
}

// Uses the libpng simplified writer twice: the first call, with a null buffer, only reports the
// size needed, and the second fills a string of that size.
std::string EncodePng(const CCoverImage& image)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.m_width);
    png.height = static_cast<png_uint_32>(image.m_height);
    png.format = image.m_channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // Row stride 0 lets libpng derive the stride from the width and the format.
    png_image_write_to_memory(&png, nullptr, &size, 0, image.m_pixels.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&png, bytes.data(), &size, 0, image.m_pixels.data(), 0, nullptr);
    // The second call sets size to the bytes actually written, so the string is trimmed to the
    // real PNG.
    bytes.resize(size);
    return bytes;
}

TEST(CoverImageTest, JpegAndPngDecode)
{
    const CCoverImage source = Gradient(300, 200, 3);
    std::string jpeg;
    ASSERT_TRUE(EncodeJpeg(source, jpeg));
    CCoverImage decoded;
    ASSERT_TRUE(DecodeImage(jpeg, decoded));
    EXPECT_EQ(decoded.m_width, 300);
    EXPECT_EQ(decoded.m_height, 200);
    // JPEG is lossy, so the centre pixel's red value (127 in the source) only has to come back
    // within 8 levels.
    EXPECT_NEAR(decoded.m_pixels[(100 * 300 + 150) * 3], source.m_pixels[(100 * 300 + 150) * 3], 8);

    ASSERT_TRUE(DecodeImage(EncodePng(Gradient(30, 20, 4)), decoded));
    EXPECT_EQ(decoded.m_width, 30);
    EXPECT_EQ(decoded.m_channels, 4);

    test::CTempFolder folder;
    ASSERT_TRUE(EncodeJpegFile(source, (folder / "cover.jpg").string()));
    EXPECT_TRUE(DecodeImageFile((folder / "cover.jpg").string(), decoded));
    // A file that does not exist is reported as a failure rather than as an empty image.
    EXPECT_FALSE(DecodeImageFile((folder / "none.jpg").string(), decoded));
}

TEST(CoverImageTest, DamagedOrForeignDataIsRefused)
{
    std::string jpeg;
    ASSERT_TRUE(EncodeJpeg(Gradient(64, 64, 3), jpeg));
    std::string png = EncodePng(Gradient(64, 64, 3));
    // The cases are: no bytes at all, a foreign signature, a cut JPEG, a cut PNG, and a JPEG start
    // marker followed only by zeros.
    const std::string cases[] = {
        "",
        "GIF89a....",
        jpeg.substr(0, 20),
        png.substr(0, 40),
        std::string("\xFF\xD8\xFF") + std::string(100, '\0'),
    };
    for (const std::string& bytes : cases)
    {
        CCoverImage image;
        EXPECT_FALSE(DecodeImage(bytes, image)) << bytes.size();
        // A refused decode must leave the output image empty, not half filled.
        EXPECT_TRUE(image.Empty());
    }
}

TEST(CoverImageTest, FitIntoBoxKeepsProportionsOnBlack)
{
    // A wide white picture in the tall box: a white band across the middle, black above and below.
    CCoverImage wide;
    wide.m_width = 400;
    wide.m_height = 100;
    wide.m_channels = 3;
    wide.m_pixels.assign(400 * 100 * 3, 255);
    const CCoverImage box = FitIntoBox(wide, kCoverBoxWidth, kCoverBoxHeight);
    // The box keeps its 144 by 256 size whatever the source proportions are.
    ASSERT_EQ(box.m_width, 144);
    ASSERT_EQ(box.m_height, 256);
    const auto at = [&](int x, int y)
    { return box.m_pixels[static_cast<size_t>((y * 144 + x) * 3)]; };
    EXPECT_EQ(at(72, 128), 255);
    EXPECT_EQ(at(0, 128), 255) << "the width is filled";
    EXPECT_EQ(at(72, 0), 0);
    EXPECT_EQ(at(72, 255), 0);
    // 36 rows tall (144 * 100 / 400), from row 110 to row 145.
    EXPECT_EQ(at(72, 109), 0);
    EXPECT_EQ(at(72, 110), 255);
    EXPECT_EQ(at(72, 145), 255);
    EXPECT_EQ(at(72, 146), 0);

    // A transparent picture lands as black; a tiny one is scaled up.
    CCoverImage clear = Gradient(2, 3, 4);
    for (size_t i = 3; i < clear.m_pixels.size(); i += 4)
    {
        clear.m_pixels[i] = 0;
    }
    const CCoverImage up = FitIntoBox(clear, 144, 256);
    // Alpha 0 is composed over black, so after scaling up from 2 by 3, no byte of the result is
    // above zero.
    EXPECT_EQ(*std::max_element(up.m_pixels.begin(), up.m_pixels.end()), 0);
    // An empty source still yields a full black box of 3 channels: 10 * 10 * 3 = 300 bytes.
    EXPECT_EQ(FitIntoBox(CCoverImage(), 10, 10).m_pixels, std::vector<uint8_t>(300, 0));
}

TEST(CoverImageTest, Base64RoundTrip)
{
    // The inputs cover each padding length (1, 2 and 0 leftover bytes) and bytes outside ASCII.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xFF\x10", 3), "AP8Q"},
    };
    for (const auto& [bytes, text] : cases)
    {
        EXPECT_EQ(EncodeBase64(bytes), text);
        EXPECT_EQ(DecodeBase64(text), bytes);
    }
    // Line breaks inside the text are skipped while decoding.
    EXPECT_EQ(DecodeBase64("Zm9v\nYmFy"), "foobar");
    // Refused inputs: a length that is not a multiple of 4, padding in mid-group, too much
    // padding, a character outside the alphabet, and data after padding.
    for (const char* bad : {"Zm9", "Zm=v", "Z===", "Zm9v!", "Zg==Zg=="})
    {
        EXPECT_EQ(DecodeBase64(bad), std::nullopt) << bad;
    }
}

} // namespace
} // namespace clipvane
