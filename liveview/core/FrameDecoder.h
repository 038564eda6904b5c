#pragma once

// Decoding of the live video's JPEG frames, either whole into one process-wide pixel buffer in
// the layout the camera view draws from directly (QImage::Format_RGB32 wraps it without a
// copy), or a few rows at a time for drawing that takes each row while it is in the cache.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

inline constexpr size_t FRAME_BYTES_PER_PIXEL = 4;

// Enough for 4096 x 2160 pixels of 4 bytes.
inline constexpr size_t FRAME_BUFFER_SIZE = size_t{4096} * 2160 * FRAME_BYTES_PER_PIXEL;

// The frame decoded last: 4 bytes per pixel in the order blue, green, red, 0xff, rows top to
// bottom, packed without padding. Allocated once for the process; used by the video thread.
extern uint8_t g_frameBuffer[FRAME_BUFFER_SIZE];

// A frame as decoded: its own size, which overlay coordinates refer to, and the size of the
// pixels in g_frameBuffer, smaller by a factor of 2, 4 or 8 when it was decoded scaled down.
struct DecodedFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t decodedWidth = 0;
    int32_t decodedHeight = 0;
};

// One frame's decoding, opened from its header and then read either row by row or whole.
// Colour and grey-scale frames give 4 bytes per pixel (blue, green, red, 0xff); CMYK frames,
// frames larger than the buffer and progressive frames of more than 500 scans are refused, and
// a frame whose decoding runs past 200 ms is abandoned (one WRN line). The library's state is
// kept from frame to frame. Any thread, one at a time.
class JpegFrameReader final {
public:
    // Rows decoded per step of row(): small enough to stay in the cache with the row drawn.
    static constexpr int32_t BAND_ROWS = 16;

    JpegFrameReader();
    ~JpegFrameReader();
    JpegFrameReader(const JpegFrameReader&) = delete;
    JpegFrameReader& operator=(const JpegFrameReader&) = delete;

    // How the inverse DCT of the library is computed: its accurate integer method, or its fast
    // one (cheaper, a few levels off here and there: for pictures shown small).
    enum class Dct { Accurate, Fast };

    // Reads the header of size bytes of JPEG data, which must stay in place until the frame
    // is closed, and starts the decoding at the scale for a view of viewWidth x viewHeight (0:
    // full size; see frameScaleDenominator). False, with the reader closed, when the frame
    // cannot be decoded.
    bool open(const uint8_t* data, int32_t size, int32_t viewWidth, int32_t viewHeight,
              DecodedFrame& frame, Dct dct = Dct::Accurate);
    bool isOpen() const { return m_open; }

    // Row y of the decoded picture, width decodedWidth, valid until the next call. Rows are
    // asked for top to bottom (the same row again, or any later one). Null, with the reader
    // closed, when the decoding fails or y lies outside the picture or behind the rows read.
    const uint32_t* row(int32_t y)
    {
        if (y >= m_bandFirst && y < m_bandEnd)
            return bandRow(y - m_bandFirst);
        return readBand(y);
    }

    // Decodes the rest of the frame (all of it when no row was asked for) into pixels, packed
    // rows of decodedWidth; the reader is closed afterwards. False when the decoding fails or
    // rows were already read.
    bool readAll(uint8_t* pixels, size_t capacityBytes);

    // Ends the frame; rows not read are dropped. Harmless when closed.
    void close();

private:
    struct Library;
    // The library writes rows that start on a 32-byte boundary with stores that bypass the
    // cache; the band's rows start one pixel past one (the vector's memory is aligned to 16,
    // the pitch a multiple of 32 bytes), so they are still in the cache when they are drawn.
    static constexpr size_t BAND_OFFSET = 1;
    uint32_t* bandRow(int32_t r) { return m_band.data() + BAND_OFFSET + size_t(r) * m_bandPitch; }
    const uint32_t* readBand(int32_t y);
    void fail();

    std::unique_ptr<Library> m_library;
    std::vector<uint32_t> m_band;
    int32_t m_rowPixels = 0;
    size_t m_bandPitch = 0;  // pixels from one row of m_band to the next
    int32_t m_bandFirst = 0; // rows [m_bandFirst, m_bandEnd) are in m_band
    int32_t m_bandEnd = 0;
    bool m_open = false;
};

// Decodes size bytes of JPEG data into g_frameBuffer at full size and reports its width and
// height. False when an argument is missing or the frame cannot be decoded; the process goes
// on either way.
bool DecodeJpegFrame(const uint8_t* data, int32_t size, int32_t* width, int32_t* height);

// The same for a frame that is shown fitted into a view of viewWidth x viewHeight pixels: when
// the picture on screen is at most half the frame's size, the library's DCT scaling decodes it
// at the smallest of 1/2, 1/4 and 1/8 that still covers the picture. A view of no size decodes
// at full size.
bool DecodeJpegFrameForView(const uint8_t* data, int32_t size, int32_t viewWidth,
                            int32_t viewHeight, DecodedFrame& frame);

// The denominator (1, 2, 4 or 8) at which a frame of frameWidth x frameHeight is decoded for a
// view of viewWidth x viewHeight.
int32_t frameScaleDenominator(int32_t frameWidth, int32_t frameHeight, int32_t viewWidth,
                              int32_t viewHeight);
