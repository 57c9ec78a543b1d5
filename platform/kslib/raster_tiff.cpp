/*
 * Writes a blank raster background as a bilevel TIFF through libtiff. The pixel size comes from
 * RasterPixels at the resolution given, or 200 dpi. libtiff's error and warning handlers are
 * silenced for the write and restored afterwards, and a file that fails at any step is removed.
 */
#include "raster_tiff.h"

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kslib {

namespace {
// A zero, negative or non-finite resolution falls back to 200 dpi.
double Dpi(const KsRasterDesc& r) { return r.dpi > 0 && std::isfinite(r.dpi) ? r.dpi : 200.0; }

// libtiff reports through handlers; our host keeps quiet and answers with the result.
void Quiet(const char*, const char*, va_list) {}
}  // namespace

// Example: 210 mm at 200 dpi is 210 / 25.4 × 200 = 1653.5, which rounds to 1654 pixels. A negative
// size counts by its magnitude. Zero, an infinite size or NaN comes out as 1.
std::uint32_t RasterPixels(double millimetres, double dpi) {
    const double v = std::round(std::fabs(millimetres) / 25.4 * dpi);
    return static_cast<std::uint32_t>(std::clamp(std::isfinite(v) ? v : 1.0, 1.0, 10000.0));
}

bool WriteRasterTiff(const std::string& path, const KsRasterDesc& raster) {
    const double dpi = Dpi(raster);
    const std::uint32_t w = RasterPixels(raster.width, dpi), h = RasterPixels(raster.height, dpi);
    TIFFErrorHandler old_error = TIFFSetErrorHandler(Quiet);
    TIFFErrorHandler old_warning = TIFFSetWarningHandler(Quiet);
    bool ok = false;
    if (TIFF* tif = TIFFOpen(path.c_str(), "w")) {
        // Each field must be accepted in turn; the first refusal ends the chain and leaves ok
        // false. A single strip holds every row.
        ok = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w) == 1 && TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h) == 1 &&
             TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1) == 1 && TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1) == 1 &&
             TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) == 1 &&
             TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1 &&
             TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) == 1 &&
             TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
             TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, h) == 1 &&
             TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(dpi)) == 1 &&
             TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(dpi)) == 1 &&
             TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) == 1 &&
             TIFFSetField(tif, TIFFTAG_SOFTWARE, "ORVEL raster background") == 1;
        // The host keeps no raster pixels: the page is white.
        std::vector<unsigned char> row((w + 7) / 8, 0);
        // A zero bit is white under MINISWHITE; a width of 1654 pixels needs (1654 + 7) / 8 = 207
        // bytes per row. The loop stops at the first row that fails.
        for (std::uint32_t y = 0; ok && y < h; ++y) ok = TIFFWriteScanline(tif, row.data(), y, 0) == 1;
        ok = ok && TIFFWriteDirectory(tif) == 1;
        TIFFClose(tif);
        // The file is removed only after TIFFClose has released it.
        if (!ok) std::remove(path.c_str());
    }
    TIFFSetErrorHandler(old_error);
    TIFFSetWarningHandler(old_warning);
    return ok;
}

}  // namespace kslib
