// The raster background of the drawing written as a TIFF file (message 2665 of the host
// window).
#pragma once

#include <cstdint>
#include <string>

#include "framework/host_interface.h"

namespace kslib {

// Pixel size of the raster: its width and height (millimetres on paper) at its resolution
// (200 dpi when none is given), at least 1 and at most 10000 pixels a side.
std::uint32_t RasterPixels(double millimetres, double dpi);

// Writes a bilevel TIFF (white, CCITT group 4) of the raster's pixel size and
// resolution at `path` (a path of this system). False when it cannot be written; no
// partial file is left behind.
bool WriteRasterTiff(const std::string& path, const KsRasterDesc& raster);

}  // namespace kslib
