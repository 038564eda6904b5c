/*
 * Builds JPEG test images in memory with libjpeg from a per-pixel callback, and patches the
 * picture size stored in an existing image's frame header. encode follows libjpeg's required
 * order: create the compressor, attach a memory destination, set the size and colour space, apply
 * defaults, then override quality, sampling and the scan plan before starting. It then writes one
 * row at a time, finishes, and copies out the buffer. When set, options.manyScans overrides
 * options.progressive.
 */
#include "TestJpeg.h"

#include <cstdio>
#include <cstdlib>

namespace testjpeg {

namespace {

// A grey progressive script: the DC scan, then each AC coefficient on its own, first at
// point transform al and refined bit by bit down to 0: 1 + 63 * (al + 1) scans at most.
std::vector<jpeg_scan_info> manyScanScript(int wanted)
{
    std::vector<jpeg_scan_info> script;
    jpeg_scan_info dc{};
    dc.comps_in_scan = 1;
    dc.component_index[0] = 0;
    script.push_back(dc);
    // Both loops stop at the wanted count, so the script can end partway through a coefficient.
    // For example, wanted 5 gives the DC scan plus coefficient 1 at Al 9, 8, 7 and 6.
    for (int k = 1; k <= 63 && int(script.size()) < wanted; ++k) {
        const int al = 9;
        for (int step = al; step >= 0 && int(script.size()) < wanted; --step) {
            jpeg_scan_info scan{};
            scan.comps_in_scan = 1;
            scan.component_index[0] = 0;
            scan.Ss = k;
            scan.Se = k;
            // The first scan of a coefficient has Ah 0, and each refinement has Ah one above its
            // Al, as successive approximation requires.
            scan.Ah = step == al ? 0 : step + 1;
            scan.Al = step;
            script.push_back(scan);
        }
    }
    return script;
}

} // namespace

std::vector<uint8_t> encode(int width, int height, const std::function<Rgb(int, int)>& pixel,
                            const Options& options)
{
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);

    const int components = options.inputSpace == JCS_GRAYSCALE ? 1
                           : options.inputSpace == JCS_CMYK    ? 4
                                                               : 3;
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = components;
    info.in_color_space = options.inputSpace;
    // jpeg_set_defaults reads in_color_space and resets the sampling factors, so it must come
    // after the colour space and before the chroma override.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, options.quality, TRUE);
    // Factors of 1 for all three components turn off chroma subsampling.
    if (options.fullChroma && components == 3) {
        for (int c = 0; c < 3; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    // Declared outside the branch because libjpeg reads scan_info until compression finishes.
    std::vector<jpeg_scan_info> script;
    if (options.manyScans > 0) {
        script = manyScanScript(options.manyScans);
        info.scan_info = script.data();
        info.num_scans = int(script.size());
    } else if (options.progressive) {
        jpeg_simple_progression(&info);
    }

    jpeg_start_compress(&info, TRUE);
    std::vector<uint8_t> row(size_t(width) * size_t(components));
    while (info.next_scanline < info.image_height) {
        const int y = int(info.next_scanline);
        for (int x = 0; x < width; ++x) {
            const Rgb c = pixel(x, y);
            uint8_t* p = &row[size_t(x) * size_t(components)];
            // Greyscale takes only the red value, and CMYK gets 0 as its fourth byte.
            p[0] = c.r;
            if (components >= 3) {
                p[1] = c.g;
                p[2] = c.b;
            }
            if (components == 4)
                p[3] = 0;
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // The buffer filled by jpeg_mem_dest is copied, then released with free.
    std::vector<uint8_t> data(out, out + outSize);
    std::free(out);
    return data;
}

bool patchSize(std::vector<uint8_t>& jpeg, int width, int height)
{
    // Scanning starts past the SOI marker, and i + 9 < size keeps bytes up to i + 8 readable.
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        // SOF0 to SOF2: FF C0..C2, length (2), precision (1), height (2), width (2).
        if (jpeg[i] == 0xff && jpeg[i + 1] >= 0xc0 && jpeg[i + 1] <= 0xc2) {
            // Height and width are big-endian. Only the first SOF0 to SOF2 marker found is
            // changed.
            jpeg[i + 5] = uint8_t(height >> 8);
            jpeg[i + 6] = uint8_t(height);
            jpeg[i + 7] = uint8_t(width >> 8);
            jpeg[i + 8] = uint8_t(width);
            return true;
        }
    }
    return false;
}

} // namespace testjpeg
