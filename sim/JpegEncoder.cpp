/*
 * Compresses an in-memory Image to JPEG bytes with libjpeg, reduces RGB to grey, and pads a JPEG
 * with comment segments up to a byte size. encodeJpeg checks the image, then encodeRaw runs
 * libjpeg into a buffer that jpeg_mem_dest allocates, with libjpeg errors routed back through
 * setjmp/longjmp. encodeJpeg copies that buffer into the vector and frees it on every path.
 */
#include "sim/JpegEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace camsim {

namespace {

// The jump target sits beside the libjpeg error manager, with base first, so errorExit can reach
// it from the err pointer libjpeg holds.
struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg's default error_exit ends the process; jumping back lets the caller fail instead.
void errorExit(j_common_ptr info)
{
    longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void quietMessage(j_common_ptr) {}

// Kept free of C++ objects with destructors: longjmp must not skip any.
bool encodeRaw(const Image& image, int quality, unsigned char** buffer, unsigned long* size)
{
    jpeg_compress_struct cinfo;
    ErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = errorExit;
    errors.base.output_message = quietMessage;
    // A libjpeg error resumes here with a nonzero value: the compressor is destroyed and false
    // returned, and any buffer already allocated is left for encodeJpeg to free.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // jpeg_mem_dest allocates and grows *buffer as output is written and sets *size when
    // compression finishes; encodeJpeg passes it null.
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(image.width);
    cinfo.image_height = static_cast<JDIMENSION>(image.height);
    cinfo.input_components = image.components;
    cinfo.in_color_space = image.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // Quality outside 1..100 is clamped, so 0 becomes 1 and 150 becomes 100; TRUE forces
    // baseline-compatible quantization tables.
    jpeg_set_quality(&cinfo, std::clamp(quality, 1, 100), TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    // Rows are packed without padding: a 640-wide RGB image has a 1920-byte stride.
    const size_t stride = static_cast<size_t>(image.width) * image.components;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them while compressing.
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

bool encodeJpeg(const Image& image, int quality, std::vector<uint8_t>& out)
{
    out.clear();
    // Rejects empty sizes, component counts other than 1 and 3, and pixel buffers shorter than
    // width*height*components, so encodeRaw never reads past the data.
    if (image.width <= 0 || image.height <= 0 || (image.components != 1 && image.components != 3) ||
        image.pixels.size() < static_cast<size_t>(image.width) * image.height * image.components)
        return false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = encodeRaw(image, quality, &buffer, &size);
    if (ok && buffer)
        out.assign(buffer, buffer + size);
    // Freed on both outcomes, because jpeg_mem_dest may have allocated before an error.
    free(buffer);
    return ok && !out.empty();
}

Image toGrey(const Image& image)
{
    Image grey;
    grey.width = image.width;
    grey.height = image.height;
    grey.components = 1;
    // The source must hold three bytes per pixel. The weights 77+150+29 sum to 256, so the shift
    // by 8 divides by 256 and white 255,255,255 stays 255.
    const size_t count = static_cast<size_t>(image.width) * image.height;
    grey.pixels.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = image.pixels.data() + i * 3;
        grey.pixels[i] = static_cast<uint8_t>((p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8);
    }
    return grey;
}

} // namespace camsim

bool padJpeg(std::vector<uint8_t>& jpeg, size_t minimumBytes)
{
    // Only a buffer starting with the start-of-image bytes FF D8 is touched; one already at or
    // above minimumBytes is returned unchanged.
    if (jpeg.size() < 2 || jpeg[0] != 0xff || jpeg[1] != 0xd8)
        return false;
    if (jpeg.size() >= minimumBytes)
        return true;
    // A segment is its marker (2 bytes) and a 16-bit length that counts itself and the text.
    constexpr size_t MAX_TEXT = 65535 - 2;
    // A segment with no text: the marker and the length field alone.
    constexpr size_t EMPTY_SEGMENT = 4;
    std::vector<uint8_t> padding;
    size_t missing = minimumBytes - jpeg.size();
    padding.reserve(missing + EMPTY_SEGMENT);
    while (missing > 0) {
        // Each segment carries up to MAX_TEXT text bytes. With 100 bytes missing, one segment gets
        // 96 spaces and length field 98, using exactly 100. With fewer than 4 missing, a whole
        // 4-byte empty segment is still added, so the result can exceed minimumBytes by up to 3.
        const size_t text =
            std::min(MAX_TEXT, missing > EMPTY_SEGMENT ? missing - EMPTY_SEGMENT : 0);
        const size_t length = text + 2;
        padding.insert(padding.end(), {0xff, 0xfe, static_cast<uint8_t>(length >> 8),
                                       static_cast<uint8_t>(length & 0xff)});
        padding.insert(padding.end(), text, ' ');
        missing -= std::min(missing, EMPTY_SEGMENT + text);
    }
    // The padding goes right after FF D8, ahead of every other segment.
    jpeg.insert(jpeg.begin() + 2, padding.begin(), padding.end());
    return true;
}
