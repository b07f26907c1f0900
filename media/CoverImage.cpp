// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/CoverImage.h"

#include "base/AtomicFile.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>

namespace clipvane
{
namespace
{

// Covers larger than this are refused rather than decoded into hundreds of megabytes.
constexpr int64_t kMaxPixels = int64_t{8192} * 8192;

// libjpeg holds a pointer to base through info->err, and JpegErrorExit casts that pointer back to
// the whole struct. This works only because base is the first member.
struct JpegErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to the setjmp of
// the decoder or encoder that owns this manager. The jump makes that setjmp return 1.
void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrorManager*>(info->err)->jump, 1);
}

// Silences the warnings and messages libjpeg would otherwise print.
void JpegSilentMessage(j_common_ptr)
{
}

// Checks for the JPEG start-of-image marker followed by the first byte of the next marker, and
// needs more than three bytes.
bool IsJpeg(std::string_view bytes)
{
    return bytes.size() > 3 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
           static_cast<unsigned char>(bytes[1]) == 0xD8 &&
           static_cast<unsigned char>(bytes[2]) == 0xFF;
}

// Checks the eight-byte PNG signature. Input of exactly eight bytes is refused, because it could
// not hold anything after the signature.
bool IsPng(std::string_view bytes)
{
    return bytes.size() > 8 && std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8) == 0;
}

// No object with a destructor may live between setjmp and a longjmp to it, so the pixels go
// into a buffer the caller owns.
bool DecodeJpeg(std::string_view bytes, CCoverImage& image)
{
    jpeg_decompress_struct info;
    JpegErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegErrorExit;
    errors.base.output_message = JpegSilentMessage;
    // The first call returns 0. A later libjpeg error lands here with 1, destroys the decompressor
    // and clears any partly filled image.
    if (setjmp(errors.jump) != 0)
    {
        jpeg_destroy_decompress(&info);
        image.Clear();
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&info, TRUE);
    // RGB output is requested. An image that still does not come out with three components is
    // refused by the check below.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // Computed in 64 bits so that width times height cannot overflow; the largest accepted is 8192
    // × 8192 = 67,108,864 pixels.
    const int64_t pixels = int64_t{info.output_width} * info.output_height;
    if (info.output_components != 3 || pixels <= 0 || pixels > kMaxPixels)
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    image.m_width = static_cast<int>(info.output_width);
    image.m_height = static_cast<int>(info.output_height);
    image.m_channels = 3;
    image.m_pixels.resize(static_cast<size_t>(pixels) * 3);
    const size_t stride = static_cast<size_t>(image.m_width) * 3;
    while (info.output_scanline < info.output_height)
    {
        // Each scanline is decoded straight into its own row of the buffer; output_scanline grows
        // by one with each read.
        JSAMPROW row = image.m_pixels.data() + info.output_scanline * stride;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool DecodePng(std::string_view bytes, CCoverImage& image)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0)
    {
        return false;
    }
    // Uses the same 64-bit product and the same limit as the JPEG path.
    const int64_t pixels = int64_t{png.width} * png.height;
    if (pixels <= 0 || pixels > kMaxPixels)
    {
        png_image_free(&png);
        return false;
    }
    // Asking for RGBA makes libpng convert every colour type to four 8-bit channels, which is why
    // m_channels is fixed at 4.
    png.format = PNG_FORMAT_RGBA;
    image.m_width = static_cast<int>(png.width);
    image.m_height = static_cast<int>(png.height);
    image.m_channels = 4;
    image.m_pixels.resize(static_cast<size_t>(pixels) * 4);
    // A row stride of 0 lets libpng use the natural stride of width × 4 bytes. Neither a
    // background nor a colour map is needed for RGBA output.
    if (png_image_finish_read(&png, nullptr, image.m_pixels.data(), 0, nullptr) == 0)
    {
        png_image_free(&png);
        image.Clear();
        return false;
    }
    return true;
}

// The colour of one pixel over black.
void PixelOverBlack(const CCoverImage& image, size_t index, unsigned (&rgb)[3])
{
    // index counts pixels, not bytes.
    const uint8_t* pixel = &image.m_pixels[index * static_cast<size_t>(image.m_channels)];
    // Three-channel pixels count as fully opaque.
    const unsigned alpha = image.m_channels == 4 ? pixel[3] : 255;
    for (int c = 0; c < 3; ++c)
    {
        // Multiplying before dividing keeps precision: a value of 200 with an alpha of 128 gives
        // 25600 / 255 = 100.
        rgb[c] = pixel[c] * alpha / 255;
    }
}

// Requires 3 or 4 channels and a buffer of exactly width × height × channels bytes, so pixel
// indexing cannot run past the end.
bool IsWellFormed(const CCoverImage& image)
{
    return !image.Empty() && (image.m_channels == 3 || image.m_channels == 4) &&
           image.m_pixels.size() == static_cast<size_t>(image.m_width) *
                                        static_cast<size_t>(image.m_height) *
                                        static_cast<size_t>(image.m_channels);
}

} // namespace

// The format is chosen only from the leading bytes, and the image is cleared first, so any failure
// leaves it empty.
bool DecodeImage(std::string_view bytes, CCoverImage& image)
{
    image.Clear();
    if (IsJpeg(bytes))
    {
        return DecodeJpeg(bytes, image);
    }
    if (IsPng(bytes))
    {
        return DecodePng(bytes, image);
    }
    return false;
}

bool DecodeImageFile(const std::string& path, CCoverImage& image)
{
    std::string bytes;
    // The file is read with a limit of 64 << 20 bytes. Any result other than Ok clears the image
    // and fails.
    if (ReadWholeFile(path, bytes, size_t{64} << 20) != FileReadResult::Ok)
    {
        image.Clear();
        return false;
    }
    return DecodeImage(bytes, image);
}

// Returns a black RGB canvas of exactly the box size even when the image is not well formed; a box
// with a zero or negative side gives an empty image.
CCoverImage FitIntoBox(const CCoverImage& image, int boxWidth, int boxHeight)
{
    CCoverImage box;
    if (boxWidth <= 0 || boxHeight <= 0)
    {
        return box;
    }
    box.m_width = boxWidth;
    box.m_height = boxHeight;
    box.m_channels = 3;
    box.m_pixels.assign(static_cast<size_t>(boxWidth) * static_cast<size_t>(boxHeight) * 3, 0);
    if (!IsWellFormed(image))
    {
        return box;
    }
    // The largest size of the picture's proportions that fits, at least one pixel each way.
    const double scale = std::min(static_cast<double>(boxWidth) / image.m_width,
                                  static_cast<double>(boxHeight) / image.m_height);
    // Fitting 1920×1080 into 320×240 gives scale = min(0.1667, 0.2222), so width is 320 and height
    // is 180. Then left is 0 and top is (240 − 180) / 2 = 30.
    const int width = std::clamp(static_cast<int>(image.m_width * scale + 0.5), 1, boxWidth);
    const int height = std::clamp(static_cast<int>(image.m_height * scale + 0.5), 1, boxHeight);
    const int left = (boxWidth - width) / 2;
    const int top = (boxHeight - height) / 2;
    for (int y = 0; y < height; ++y)
    {
        // Each target pixel averages the source pixels it covers.
        const int sourceTop = y * image.m_height / height;
        // When enlarging, the integer bounds can be equal. The max keeps at least one source row:
        // for height 2 drawn as 4, row 0 spans source rows 0 to 1.
        const int sourceBottom = std::max(sourceTop + 1, (y + 1) * image.m_height / height);
        for (int x = 0; x < width; ++x)
        {
            const int sourceLeft = x * image.m_width / width;
            const int sourceRight = std::max(sourceLeft + 1, (x + 1) * image.m_width / width);
            unsigned sum[3] = {0, 0, 0};
            unsigned count = 0;
            for (int sy = sourceTop; sy < sourceBottom; ++sy)
            {
                for (int sx = sourceLeft; sx < sourceRight; ++sx)
                {
                    unsigned rgb[3];
                    PixelOverBlack(image,
                                   static_cast<size_t>(sy) * static_cast<size_t>(image.m_width) +
                                       static_cast<size_t>(sx),
                                   rgb);
                    sum[0] += rgb[0];
                    sum[1] += rgb[1];
                    sum[2] += rgb[2];
                    ++count;
                }
            }
            uint8_t* target =
                &box.m_pixels[(static_cast<size_t>(top + y) * static_cast<size_t>(boxWidth) +
                               static_cast<size_t>(left + x)) *
                              3];
            for (int c = 0; c < 3; ++c)
            {
                // Adding count / 2 before the division rounds the average to the nearest value
                // instead of down.
                target[c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
            }
        }
    }
    return box;
}

bool EncodeJpeg(const CCoverImage& image, std::string& bytes, int quality)
{
    bytes.clear();
    if (!IsWellFormed(image))
    {
        return false;
    }
    // Rows over black, prepared before the encoder starts so nothing needs cleaning up on a jump.
    std::vector<uint8_t> rgb(static_cast<size_t>(image.m_width) *
                             static_cast<size_t>(image.m_height) * 3);
    // Alpha is flattened before setjmp, so the only things a jump must release are the compressor
    // and the output buffer.
    for (size_t i = 0; i < rgb.size() / 3; ++i)
    {
        unsigned pixel[3];
        PixelOverBlack(image, i, pixel);
        rgb[i * 3] = static_cast<uint8_t>(pixel[0]);
        rgb[i * 3 + 1] = static_cast<uint8_t>(pixel[1]);
        rgb[i * 3 + 2] = static_cast<uint8_t>(pixel[2]);
    }
    jpeg_compress_struct info;
    JpegErrorManager errors;
    // jpeg_mem_dest allocates this buffer while compressing; the error path frees it if it was
    // allocated.
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = JpegErrorExit;
    errors.base.output_message = JpegSilentMessage;
    if (setjmp(errors.jump) != 0)
    {
        jpeg_destroy_compress(&info);
        std::free(output);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &output, &outputSize);
    info.image_width = static_cast<JDIMENSION>(image.m_width);
    info.image_height = static_cast<JDIMENSION>(image.m_height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // The quality is clamped to 1..100; TRUE limits the quantisation tables to baseline values.
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(image.m_width) * 3;
    while (info.next_scanline < info.image_height)
    {
        JSAMPROW row = rgb.data() + info.next_scanline * stride;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // The bytes are copied out before the compressor is destroyed and the library's buffer is
    // freed.
    bytes.assign(reinterpret_cast<const char*>(output), outputSize);
    jpeg_destroy_compress(&info);
    std::free(output);
    return true;
}

bool EncodeJpegFile(const CCoverImage& image, const std::string& path, int quality)
{
    std::string bytes;
    // The file is written only after encoding succeeds, and the write goes through
    // WriteFileAtomically.
    return EncodeJpeg(image, bytes, quality) && WriteFileAtomically(path, bytes);
}

} // namespace clipvane
