// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clipvane
{

// A decoded picture: 8-bit RGB (3 channels) or RGBA (4), rows top to bottom without padding.
struct CCoverImage
{
    int m_width = 0;
    int m_height = 0;
    int m_channels = 0;
    std::vector<uint8_t> m_pixels;

    bool Empty() const { return m_width <= 0 || m_height <= 0 || m_pixels.empty(); }
    void Clear() { *this = CCoverImage(); }
    friend bool operator==(const CCoverImage&, const CCoverImage&) = default;
};

// The box covers are scaled into for the list and the cover cache.
inline constexpr int kCoverBoxWidth = 144;
inline constexpr int kCoverBoxHeight = 256;

// Decodes JPEG or PNG bytes (the format is told by the data). False for anything else or for
// damaged data; `image` is then empty.
bool DecodeImage(std::string_view bytes, CCoverImage& image);
bool DecodeImageFile(const std::string& path, CCoverImage& image);

// Scales the picture to fit into a box of the given size, keeping its proportions, centred on
// a black RGB canvas of exactly that size.
CCoverImage FitIntoBox(const CCoverImage& image, int boxWidth, int boxHeight);

// JPEG encoding of an RGB or RGBA picture (alpha is dropped onto black).
bool EncodeJpeg(const CCoverImage& image, std::string& bytes, int quality = 90);
// Writes the JPEG file atomically.
bool EncodeJpegFile(const CCoverImage& image, const std::string& path, int quality = 90);

} // namespace clipvane
