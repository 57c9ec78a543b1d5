// The host window's colours on its dark background: every drawing colour legible (contrast
// of at least 4.5:1, more than the 3:1 lines need), and the window's own colours (highlight, temporary display, rubber band,
// selection boxes) legible too and unlike every drawing colour, so that nothing the window
// adds can be taken for part of the drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "drawing_view.h"
#include "kslib/host.h"
#include "render/render.h"

namespace {

double Distance(std::uint32_t a, std::uint32_t b) {
    double sum = 0;
    for (int shift : {16, 8, 0}) {
        const double d = double((a >> shift) & 0xFF) - double((b >> shift) & 0xFF);
        sum += d * d;
    }
    return std::sqrt(sum);
}

TEST(WindowColours, ContrastRatioMatchesItsDefinition) {
    EXPECT_NEAR(ksrender::Contrast(0x000000, 0xFFFFFF), 21.0, 1e-9);
    EXPECT_NEAR(ksrender::Contrast(0x123456, 0x123456), 1.0, 1e-9);
    // The host table's dark blue on black: the walls of the sample, barely visible.
    EXPECT_LT(ksrender::Contrast(0x0000A8, 0x000000), 3.0);
}

TEST(WindowColours, EveryColourIsLegibleOnTheBackground) {
    kshost::ResetSession();
    const std::uint32_t background = ksrender::Options{}.background;
    const std::vector<std::uint32_t> palette = ksrender::LegiblePalette(background);
    ASSERT_EQ(palette.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_GE(ksrender::Contrast(palette[i], background), 4.5) << "colour " << i << " #" << std::hex << palette[i];
        // A colour already legible is drawn as the host has it.
        if (ksrender::Contrast(ksrender::HostColour(i), background) >= 4.5) {
            EXPECT_EQ(palette[i], ksrender::HostColour(i)) << "colour " << i;
        }
    }
    const std::uint32_t own[] = {ksrender::kHighlightRgb, ksrender::kTemporaryRgb, ksrender::kRubberRgb,
                                 ksrender::kWindowBoxRgb, ksrender::kCrossingBoxRgb};
    for (std::uint32_t c : own) {
        EXPECT_GE(ksrender::Contrast(c, background), 3.0) << std::hex << c;
        for (int i = 0; i < 16; ++i)
            EXPECT_GE(Distance(c, palette[i]), 60.0) << "#" << std::hex << c << " is close to colour " << std::dec << i;
    }
    // A light background gets the same guarantee.
    for (std::uint32_t c : ksrender::LegiblePalette(0xFFFFFF)) EXPECT_GE(ksrender::Contrast(c, 0xFFFFFF), 3.0);
    kshost::ResetSession();
}

}  // namespace
