// Windows: libtiff has no mingw build in Debian, so the raster background is not written
// there; the request is answered as a write that failed (the export says so), as on Linux
// when the file cannot be written.
#include <algorithm>
#include <cmath>

#include "raster_tiff.h"

namespace kslib {

std::uint32_t RasterPixels(double millimetres, double dpi) {
    const double v = std::round(std::fabs(millimetres) / 25.4 * dpi);
    return static_cast<std::uint32_t>(std::clamp(std::isfinite(v) ? v : 1.0, 1.0, 10000.0));
}

bool WriteRasterTiff(const std::string&, const KsRasterDesc&) { return false; }

}  // namespace kslib
