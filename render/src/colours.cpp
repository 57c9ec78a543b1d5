// Colours: the DWG colour index and the host's 16 colours.
#include <cmath>

#include "framework/host_interface.h"
#include "render/render.h"

namespace ksrender {

// The DWG colour index: 1..9 fixed, 10..249 twenty-four hues in steps of 15° with five
// brightness levels, each full and pale, 250..255 greys.
std::uint32_t AciColour(int index) {
    static const std::uint32_t kFixed[10] = {0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF,
                                              0x0000FF, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0};
    static const std::uint32_t kGreys[6] = {0x333333, 0x505050, 0x696969, 0x828282, 0xBEBEBE, 0xFFFFFF};
    if (index >= 0 && index <= 9) return kFixed[index];
    if (index >= 250 && index <= 255) return kGreys[index - 250];
    if (index < 10 || index > 255) return 0xFFFFFF;
    static const double kLevels[5] = {1.0, 0.65, 0.5, 0.3, 0.15};
    const double hue = (index / 10 - 1) * 15.0;
    const int sub = index % 10;
    const double v = 255.0 * kLevels[sub / 2];
    const double lo = sub % 2 == 1 ? v * 0.5 : 0.0;  // pale shades keep half of the brightness
    // Hue on the colour wheel: red 0°, yellow 60°, green 120°, cyan 180°, blue 240°, magenta 300°.
    const double h6 = hue / 60.0;
    const int sector = static_cast<int>(std::floor(h6)) % 6;
    const double f = h6 - std::floor(h6);
    const double rise = lo + (v - lo) * f, fall = v - (v - lo) * f;
    double r = 0, g = 0, b = 0;
    switch (sector) {
        case 0: r = v, g = rise, b = lo; break;
        case 1: r = fall, g = v, b = lo; break;
        case 2: r = lo, g = v, b = rise; break;
        case 3: r = lo, g = fall, b = v; break;
        case 4: r = rise, g = lo, b = v; break;
        default: r = v, g = lo, b = fall; break;
    }
    return (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

std::uint32_t HostColour(int number) {
    const std::uint32_t* table = KsGetSysColor();
    if (table == nullptr || number < 0 || number > 15) return 0xFFFFFF;
    const std::uint32_t bgr = table[number];  // 0x00BBGGRR
    return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
}

}  // namespace ksrender
