// The extents of a drawing's model space: the smallest box, parallel to the axes, that holds
// every entity the model has (block references and dimensions through their blocks).
#pragma once

#include "model.h"

namespace txdwg {

struct Box {
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    bool empty() const { return lo.x > hi.x; }
    void add(const Vec3& p);
    void add(const Box& b);
};

// False when model space holds nothing with a position. Texts count as the box of their
// characters at the given height and width factor (each byte one character cell), which
// holds the glyphs of the fonts in use.
bool ModelExtents(const Drawing& d, Box& out);

}  // namespace txdwg
