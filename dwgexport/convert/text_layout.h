// The text box of a host text and the move of its anchor between base-point codes.
#pragma once

#include <cstddef>

#include "framework/element_record.h"

namespace quarnex {

// Bytes L and characters C of a text (a lead byte and the byte after it are one
// character); counting stops at the terminating zero or after 256 bytes.
struct TextCount {
    std::size_t bytes = 0;
    std::size_t chars = 0;
};
TextCount CountText(const char* chars);

// Character width t, box length w (along the line) and box height u (across it).
struct TextBox {
    double t = 0, w = 0, u = 0, h = 0;
};
TextBox MeasureText(const KsElement& text);

// -1 empty; 1 no lead byte; 2 the first lead byte has a valid trail byte; 3 it has not.
int ClassifyText(const char* chars);

// Moves the anchor of `text` to `target` (0 means 10): rewrites offset_x, offset_y and
// base_code. 0 for an empty text or a code outside 1..11 (nothing changed, or base_code
// left 1 for a bad target).
int MoveTextAnchor(KsElement& text, int target);

}  // namespace quarnex
