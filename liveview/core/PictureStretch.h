#pragma once

// The nearest-neighbour stretch of a decoded picture onto its place in a view, in 16.16 fixed
// point, sampling each target pixel's centre as Qt's raster stretch of a 32-bit image does: a
// picture written row by row here and one drawn by QPainter are the same pixels.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

// Source pixels from one target pixel to the next, 16.16; 0 for nothing shown.
inline int32_t stretchStep(int32_t source, int32_t shown)
{
    return shown > 0 ? int32_t(65536.0 / (double(shown) / double(source))) : 0;
}

// The source column of each of the shown columns.
inline void stretchColumns(int32_t source, int32_t shown, std::vector<int32_t>& columns)
{
    const int32_t step = stretchStep(source, shown);
    columns.resize(size_t(std::max(shown, 0)));
    uint32_t at = uint32_t(std::ceil(0.5 * step)) - 1;
    for (int32_t k = 0; k < shown; ++k, at += uint32_t(step))
        columns[size_t(k)] = std::min(int32_t(at >> 16), source - 1);
}

// The source rows of the shown rows, top to bottom.
class StretchRows final {
public:
    StretchRows(int32_t source, int32_t shown)
        : m_step(stretchStep(source, shown)), m_at(uint32_t(std::ceil(0.5 * m_step)) - 1),
          m_last(source - 1)
    {
    }
    int32_t next()
    {
        const int32_t row = std::min(int32_t(m_at >> 16), m_last);
        m_at += uint32_t(m_step);
        return row;
    }

private:
    int32_t m_step;
    uint32_t m_at;
    int32_t m_last;
};
