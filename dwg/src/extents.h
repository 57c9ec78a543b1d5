// The extents of a drawing's model space: the smallest box, parallel to the axes, that holds
// every entity the model has (block references and dimensions through their blocks).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "model.h"

namespace txdwg {

struct Box {
    Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
    bool empty() const { return lo.x > hi.x; }
    void add(const Vec3& p) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    void add(const Box& b) {
        if (b.empty()) return;
        add(b.lo);
        add(b.hi);
    }
};

// False when model space holds nothing with a position. Texts count as the box of their
// characters at the given height and width factor (each byte one character cell), which
// holds the glyphs of the fonts in use.
bool ModelExtents(const Drawing& d, Box& out);

// Model space of a database whose added entities were encoded as they came (they are no
// longer in d.model_space): the template's entities, the box of the added ones gathered as
// they were added, and the block references and dimensions among them, measured now that
// their blocks are complete.
struct AddedExtents {
    Box box;
    std::vector<std::unique_ptr<Entity>> by_block;  // copies of INSERT and DIMENSION entities
    void add(const Drawing& d, const Entity& e);
};
// The entities of a block that the model does not hold (Block::foreign) are measured by
// `foreign` when given: it adds the box of the object with that handle, or gives an entity
// of the model that stands for it (an INSERT placing its block).
using ForeignMeasure = std::function<std::unique_ptr<Entity>(std::uint32_t handle, Box& b)>;
bool ModelExtents(const Drawing& d, const AddedExtents& added, Box& out, const ForeignMeasure* foreign = nullptr);

}  // namespace txdwg
