#include "liveview/core/FrameDecoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE

#include <jpeglib.h>

#include "liveview/core/ViewGeometry.h"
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

struct DecodeFailure {
    jpeg_error_mgr manager; // first member: the library hands back a pointer to it
    jmp_buf jump;
};

struct ScanLimit {
    jpeg_progress_mgr manager;
    jmp_buf* jump;
    uint64_t startMs;
    uint64_t startCpuMs;
};

// The library's own messages (a fatal error, the first warning about damaged data) go to the
// log like every other line, not to the standard error.
void logLibraryMessage(j_common_ptr info)
{
    char text[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, text);
    LOGF(LOG_WRN, "JPEG frame: %s\n", text);
}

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
        LOGF(LOG_WRN, "JPEG frame has more than %d scans, dropped\n", MAX_SCANS);
        longjmp(*limit->jump, 1);
    }
    // The library calls in once per row group and once per scan it takes in, so a frame
    // that is slow for any reason is caught within a small part of its cost. The cost is the
    // decoding thread's own processor time: a machine busy with other work delays a frame but
    // does not make it a costly one. That time is a system call (a few microseconds in a
    // virtual machine); the monotonic clock is read without one, and a thread's processor time
    // never runs ahead of it, so the processor time is read only once the frame is late.
    if (platform::tickCountMs() - limit->startMs > DECODE_BUDGET_MS &&
        platform::threadCpuMs() - limit->startCpuMs > DECODE_BUDGET_MS) {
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

struct JpegFrameReader::Library {
    jpeg_decompress_struct info;
    DecodeFailure failure;
    ScanLimit scanLimit;
    bool created = false;
};

JpegFrameReader::JpegFrameReader() : m_library(std::make_unique<Library>())
{
    Library& library = *m_library;
    library.info.err = jpeg_std_error(&library.failure.manager);
    library.failure.manager.error_exit = abandonFrame;
    library.failure.manager.output_message = logLibraryMessage;
    if (setjmp(library.failure.jump))
        return; // out of memory: every open() fails
    jpeg_create_decompress(&library.info);
    library.scanLimit.manager.progress_monitor = limitScans;
    library.scanLimit.jump = &library.failure.jump;
    library.info.progress = &library.scanLimit.manager;
    library.created = true;
}

JpegFrameReader::~JpegFrameReader()
{
    if (m_library->created)
        jpeg_destroy_decompress(&m_library->info);
}

void JpegFrameReader::fail()
{
    // Also after the library gave up on the frame: the object is ready for the next one.
    jpeg_abort_decompress(&m_library->info);
    m_open = false;
    m_bandFirst = 0;
    m_bandEnd = 0;
}

void JpegFrameReader::close()
{
    if (m_open)
        fail();
}

bool JpegFrameReader::open(const uint8_t* data, int32_t size, int32_t viewWidth, int32_t viewHeight,
                           DecodedFrame& frame, Dct dct)
{
    close();
    Library& library = *m_library;
    if (!data || size <= 0 || !library.created)
        return false;
    jpeg_decompress_struct& info = library.info;
    if (setjmp(library.failure.jump)) {
        fail();
        return false;
    }
    library.scanLimit.startMs = platform::tickCountMs();
    library.scanLimit.startCpuMs = platform::threadCpuMs();
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    if (!supportedColourSpace(info)) {
        LOGF(LOG_WRN, "JPEG frame with %d components (colour space %d), dropped\n",
             info.num_components, static_cast<int>(info.jpeg_color_space));
        fail();
        return false;
    }
    // The size limit is that of the whole frame, whatever scale it is decoded at.
    const uint64_t fullBytes =
        uint64_t{info.image_width} * info.image_height * FRAME_BYTES_PER_PIXEL;
    if (fullBytes > FRAME_BUFFER_SIZE) {
        LOGF(LOG_WRN, "JPEG frame of %ux%u does not fit the frame buffer, dropped\n",
             info.image_width, info.image_height);
        fail();
        return false;
    }
    // Blue, green, red and a filler byte of 0xff straight from the library: the layout of a
    // 32-bit picture, so it is drawn without a conversion. Grey frames are widened there too.
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = dct == Dct::Fast ? JDCT_IFAST : JDCT_ISLOW;
    info.scale_num = 1;
    info.scale_denom = static_cast<unsigned int>(
        frameScaleDenominator(static_cast<int32_t>(info.image_width),
                              static_cast<int32_t>(info.image_height), viewWidth, viewHeight));
    jpeg_calc_output_dimensions(&info);
    const uint64_t stride = uint64_t{info.output_width} * FRAME_BYTES_PER_PIXEL;
    if (info.output_components != int(FRAME_BYTES_PER_PIXEL) ||
        stride * info.output_height > FRAME_BUFFER_SIZE) {
        LOGF(LOG_WRN, "JPEG frame of %ux%u does not fit the frame buffer, dropped\n",
             info.output_width, info.output_height);
        fail();
        return false;
    }
    jpeg_start_decompress(&info);
    frame.width = static_cast<int32_t>(info.image_width);
    frame.height = static_cast<int32_t>(info.image_height);
    frame.decodedWidth = static_cast<int32_t>(info.output_width);
    frame.decodedHeight = static_cast<int32_t>(info.output_height);
    m_rowPixels = frame.decodedWidth;
    m_bandPitch = (size_t(m_rowPixels) + 7) & ~size_t{7};
    m_bandFirst = 0;
    m_bandEnd = 0;
    m_open = true;
    return true;
}

const uint32_t* JpegFrameReader::readBand(int32_t y)
{
    Library& library = *m_library;
    jpeg_decompress_struct& info = library.info;
    if (!m_open || y < m_bandEnd || y >= static_cast<int32_t>(info.output_height)) {
        close();
        return nullptr;
    }
    // Grown to the widest frame once, then reused.
    const size_t bandPixels = size_t{BAND_ROWS} * m_bandPitch + BAND_OFFSET;
    if (m_band.size() < bandPixels)
        m_band.resize(bandPixels);
    if (setjmp(library.failure.jump)) {
        fail();
        return nullptr;
    }
    JSAMPROW rows[BAND_ROWS];
    for (int32_t r = 0; r < BAND_ROWS; ++r)
        rows[r] = reinterpret_cast<JSAMPROW>(bandRow(r));
    for (;;) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(BAND_ROWS, info.output_height - first);
        JDIMENSION done = 0;
        while (done < count) {
            const JDIMENSION read = jpeg_read_scanlines(&info, rows + done, count - done);
            if (read == 0) {
                // Only a suspending source returns no rows; the memory source never does.
                fail();
                return nullptr;
            }
            done += read;
        }
        m_bandFirst = static_cast<int32_t>(first);
        m_bandEnd = static_cast<int32_t>(first + count);
        if (y < m_bandEnd)
            return bandRow(y - m_bandFirst);
    }
}

bool JpegFrameReader::readAll(uint8_t* pixels, size_t capacityBytes)
{
    Library& library = *m_library;
    jpeg_decompress_struct& info = library.info;
    const size_t stride = size_t(m_rowPixels) * FRAME_BYTES_PER_PIXEL;
    if (!m_open || !pixels || m_bandEnd != 0 || stride * info.output_height > capacityBytes) {
        close();
        return false;
    }
    if (setjmp(library.failure.jump)) {
        fail();
        return false;
    }
    JSAMPROW rows[BAND_ROWS];
    while (info.output_scanline < info.output_height) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(BAND_ROWS, info.output_height - first);
        for (JDIMENSION r = 0; r < count; ++r)
            rows[r] = pixels + (first + r) * stride;
        if (jpeg_read_scanlines(&info, rows, count) == 0) {
            fail();
            return false;
        }
    }
    jpeg_finish_decompress(&info);
    m_open = false;
    return true;
}

bool DecodeJpegFrameForView(const uint8_t* data, int32_t size, int32_t viewWidth,
                            int32_t viewHeight, DecodedFrame& frame)
{
    JpegFrameReader reader;
    DecodedFrame opened;
    if (!reader.open(data, size, viewWidth, viewHeight, opened) ||
        !reader.readAll(g_frameBuffer, FRAME_BUFFER_SIZE))
        return false;
    frame = opened;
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
