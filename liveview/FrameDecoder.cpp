#include "liveview/FrameDecoder.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

#include "liveview/ViewGeometry.h"
#include "platform/Clock.h"
#include "runtime/HLog.h"

alignas(64) uint8_t g_frameBuffer[FRAME_BUFFER_SIZE];

namespace {

// A hostile progressive frame can carry thousands of tiny scans and hold the video thread
// for seconds; real encoders never write more than a few dozen.
constexpr int MAX_SCANS = 500;

// A frame that takes longer than this is abandoned: at 25 frames a second a few slow ones
// are a hitch, a stream of them must not hold the video thread for seconds each.
constexpr uint64_t DECODE_BUDGET_MS = 200;

// Rows handed to the library per call; it delivers at most one row group at a time anyway.
constexpr int ROWS_PER_READ = 32;

struct DecodeFailure {
    jpeg_error_mgr manager; // first member: the library hands back a pointer to it
    jmp_buf jump;
};

struct ScanLimit {
    jpeg_progress_mgr manager;
    jmp_buf* jump;
    uint64_t startMs;
};

// The library's default ends the process on a fatal error; here it abandons the frame.
[[noreturn]] void abandonFrame(j_common_ptr info)
{
    auto* failure = reinterpret_cast<DecodeFailure*>(info->err);
    (*info->err->output_message)(info);
    longjmp(failure->jump, 1);
}

void limitScans(j_common_ptr info)
{
    if (!info->is_decompressor)
        return;
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    auto* limit = reinterpret_cast<ScanLimit*>(info->progress);
    if (decompress->input_scan_number > MAX_SCANS) {
        std::fprintf(stderr, "JPEG frame has more than %d scans, dropped\n", MAX_SCANS);
        longjmp(*limit->jump, 1);
    }
    // The library calls in once per row group and once per scan it takes in, so a frame
    // that is slow for any reason is caught within a small part of its cost.
    if (platform::tickCountMs() - limit->startMs > DECODE_BUDGET_MS) {
        LOGF(LOG_WRN, "JPEG frame takes more than %d ms to decode, dropped\n",
             static_cast<int>(DECODE_BUDGET_MS));
        longjmp(*limit->jump, 1);
    }
}

bool supportedColourSpace(const jpeg_decompress_struct& info)
{
    switch (info.jpeg_color_space) {
    case JCS_GRAYSCALE:
        return info.num_components == 1;
    case JCS_YCbCr:
    case JCS_RGB:
        return info.num_components == 3;
    default: // CMYK, YCCK and unknown layouts have no blue-green-red form
        return false;
    }
}

} // namespace

int32_t frameScaleDenominator(int32_t frameWidth, int32_t frameHeight, int32_t viewWidth,
                              int32_t viewHeight)
{
    const PictureLayout shown = fitPicture(frameWidth, frameHeight, viewWidth, viewHeight);
    if (shown.width <= 0 || shown.height <= 0)
        return 1;
    // The library rounds a scaled size up, as here.
    for (int32_t denominator = 8; denominator > 1; denominator /= 2) {
        if ((frameWidth + denominator - 1) / denominator >= shown.width &&
            (frameHeight + denominator - 1) / denominator >= shown.height)
            return denominator;
    }
    return 1;
}

bool DecodeJpegFrameForView(const uint8_t* data, int32_t size, int32_t viewWidth,
                            int32_t viewHeight, DecodedFrame& frame)
{
    if (!data || size <= 0)
        return false;

    jpeg_decompress_struct info;
    DecodeFailure failure;
    ScanLimit scanLimit;
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = abandonFrame;
    if (setjmp(failure.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    scanLimit.manager.progress_monitor = limitScans;
    scanLimit.jump = &failure.jump;
    scanLimit.startMs = platform::tickCountMs();
    info.progress = &scanLimit.manager;

    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (!supportedColourSpace(info)) {
        std::fprintf(stderr, "JPEG frame with %d components (colour space %d), dropped\n",
                     info.num_components, static_cast<int>(info.jpeg_color_space));
        jpeg_destroy_decompress(&info);
        return false;
    }
    // The size limit is that of the whole frame, whatever scale it is decoded at.
    const uint64_t fullBytes =
        uint64_t{info.image_width} * info.image_height * FRAME_BYTES_PER_PIXEL;
    if (fullBytes > FRAME_BUFFER_SIZE) {
        std::fprintf(stderr, "JPEG frame of %ux%u does not fit the frame buffer, dropped\n",
                     info.image_width, info.image_height);
        jpeg_destroy_decompress(&info);
        return false;
    }
    // Blue, green, red and a filler byte of 0xff straight from the library: the layout of a
    // 32-bit picture, so it is drawn without a conversion. Grey frames are widened there too.
    info.out_color_space = JCS_EXT_BGRX;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(
        frameScaleDenominator(static_cast<int32_t>(info.image_width),
                              static_cast<int32_t>(info.image_height), viewWidth, viewHeight));
    jpeg_calc_output_dimensions(&info);
    const uint64_t stride = uint64_t{info.output_width} * FRAME_BYTES_PER_PIXEL;
    if (info.output_components != int(FRAME_BYTES_PER_PIXEL) ||
        stride * info.output_height > FRAME_BUFFER_SIZE) {
        std::fprintf(stderr, "JPEG frame of %ux%u does not fit the frame buffer, dropped\n",
                     info.output_width, info.output_height);
        jpeg_destroy_decompress(&info);
        return false;
    }

    jpeg_start_decompress(&info);
    JSAMPROW rows[ROWS_PER_READ];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        JDIMENSION count = info.output_height - first;
        if (count > ROWS_PER_READ)
            count = ROWS_PER_READ;
        for (JDIMENSION r = 0; r < count; ++r)
            rows[r] = g_frameBuffer + (first + r) * stride;
        if (jpeg_read_scanlines(&info, rows, count) == 0) {
            // Only a suspending source returns no rows; the memory source never does.
            jpeg_destroy_decompress(&info);
            return false;
        }
    }
    frame.width = static_cast<int32_t>(info.image_width);
    frame.height = static_cast<int32_t>(info.image_height);
    frame.decodedWidth = static_cast<int32_t>(info.output_width);
    frame.decodedHeight = static_cast<int32_t>(info.output_height);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

bool DecodeJpegFrame(const uint8_t* data, int32_t size, int32_t* width, int32_t* height)
{
    if (!width || !height)
        return false;
    DecodedFrame frame;
    if (!DecodeJpegFrameForView(data, size, 0, 0, frame))
        return false;
    *width = frame.width;
    *height = frame.height;
    return true;
}
