#include "extents.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace txdwg {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr int kMaxDepth = 16;  // blocks inside blocks; deeper (or circular) ones are left out

// Object coordinates of the planar entities: only the two normals a flat drawing uses are
// told apart; (0, 0, −1) mirrors x (the arbitrary-axis rule gives its x axis as −x).
struct Ocs {
    bool mirrored = false;
    explicit Ocs(const Vec3& n) : mirrored(n.z < 0 && std::fabs(n.x) < 1e-9 && std::fabs(n.y) < 1e-9) {}
    Vec3 operator()(double x, double y, double z) const { return {mirrored ? -x : x, y, z}; }
};

// The cosines and sines of the eight multiples of a right angle up to two turns, as
// std::cos and std::sin give them.
struct AxisPoints {
    double c[8], s[8];
    AxisPoints() {
        for (int k = 0; k < 8; ++k) {
            c[k] = std::cos(k * std::numbers::pi / 2);
            s[k] = std::sin(k * std::numbers::pi / 2);
        }
    }
};
const AxisPoints kAxis;

// Points and arcs in object coordinates.
void AddArc(Box& b, const Ocs& o, double cx, double cy, double z, double r, double a0, double a1) {
    a0 = std::fmod(a0, kTwoPi);
    if (a0 < 0) a0 += kTwoPi;
    double sweep = std::fmod(a1 - a0, kTwoPi);
    if (sweep <= 0) sweep += kTwoPi;
    b.add(o(cx + r * std::cos(a0), cy + r * std::sin(a0), z));
    b.add(o(cx + r * std::cos(a0 + sweep), cy + r * std::sin(a0 + sweep), z));
    for (int k = 0; k < 8; ++k) {  // the axis points the arc passes
        const double q = k * std::numbers::pi / 2;
        if (q > a0 && q < a0 + sweep) b.add(o(cx + r * kAxis.c[k], cy + r * kAxis.s[k], z));
    }
}

// A polyline segment from p to q with a bulge: a straight line or an arc.
void AddSegment(Box& b, const Ocs& o, const Vec3& p, const Vec3& q, double bulge, double z) {
    b.add(o(q.x, q.y, z));
    if (bulge == 0 || !std::isfinite(bulge)) return;
    const double dx = q.x - p.x, dy = q.y - p.y, chord = std::hypot(dx, dy);
    if (chord == 0) return;
    const double theta = 4 * std::atan(bulge);  // included angle, counter-clockwise when > 0
    const double r = chord / (2 * std::sin(std::fabs(theta) / 2));
    const double s = (1 - bulge * bulge) / (4 * bulge);  // centre offset along the normal, in chords
    const double cx = (p.x + q.x) / 2 - s * dy, cy = (p.y + q.y) / 2 + s * dx;
    double a0 = std::atan2(p.y - cy, p.x - cx), a1 = std::atan2(q.y - cy, q.x - cx);
    if (theta < 0) std::swap(a0, a1);
    AddArc(b, o, cx, cy, z, r, a0, a1);
}

struct Transform {  // block coordinates to the space the reference sits in
    double m[2][2] = {{1, 0}, {0, 1}};
    Vec3 t, scale{1, 1, 1};
    Vec3 operator()(const Vec3& p) const {
        return {m[0][0] * p.x + m[0][1] * p.y + t.x, m[1][0] * p.x + m[1][1] * p.y + t.y, p.z * scale.z + t.z};
    }
};

class Extents {
public:
    explicit Extents(const Drawing& d, const ForeignMeasure* foreign = nullptr) : d_(d), foreign_(foreign) {}

    Box block(const Block& blk, int depth) {
        Box b;
        if (depth > kMaxDepth) return b;
        for (const auto& e : blk.entities) entity(b, *e, depth);
        if (foreign_ && *foreign_)
            for (const auto& f : blk.foreign)
                if (const auto e = (*foreign_)(f.second, b)) entity(b, *e, depth);
        return b;
    }

    void entity(Box& b, const Entity& e) { entity(b, e, 0); }

private:
    const Block* block_at(std::int16_t i) const {
        return i >= 0 && std::size_t(i) < d_.blocks.size() ? &d_.blocks[std::size_t(i)] : nullptr;
    }

    // The box of a block placed by a reference: its eight corners carried over.
    void placed(Box& b, const Block& blk, const Transform& tr, int depth) {
        const Box inner = block(blk, depth + 1);
        if (inner.empty()) return;
        for (int k = 0; k < 8; ++k) {
            const Vec3 c{(k & 1 ? inner.hi : inner.lo).x - blk.base.x, (k & 2 ? inner.hi : inner.lo).y - blk.base.y,
                         (k & 4 ? inner.hi : inner.lo).z - blk.base.z};
            b.add(tr(c));
        }
    }

    void entity(Box& b, const Entity& e, int depth) {
        switch (e.type) {
        case OT_LINE: {
            const auto& x = static_cast<const LineEnt&>(e);
            b.add(x.start);
            b.add(x.end);
            break;
        }
        case OT_POINT: b.add(static_cast<const PointEnt&>(e).pos); break;
        case OT_CIRCLE: {
            const auto& x = static_cast<const CircleEnt&>(e);
            const Ocs o(x.extrusion);
            const double r = std::fabs(x.radius);
            const Vec3 lo{x.center.x - r, x.center.y - r, x.center.z}, hi{x.center.x + r, x.center.y + r, x.center.z};
            if (std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y) &&
                std::isfinite(lo.z)) {
                // the box the whole turn gives (its other points lie inside), without its sines
                b.add(o(lo.x, lo.y, lo.z));
                b.add(o(hi.x, hi.y, hi.z));
                break;
            }
            AddArc(b, o, x.center.x, x.center.y, x.center.z, r, 0, kTwoPi);
            break;
        }
        case OT_ARC: {
            const auto& x = static_cast<const ArcEnt&>(e);
            AddArc(b, Ocs(x.extrusion), x.center.x, x.center.y, x.center.z, std::fabs(x.radius), x.start_angle,
                   x.end_angle);
            break;
        }
        case OT_TEXT: text(b, static_cast<const TextEnt&>(e)); break;
        case OT_SOLID: {
            const auto& x = static_cast<const SolidEnt&>(e);
            const Ocs o(x.extrusion);
            for (const auto& c : x.c) b.add(o(c.x, c.y, x.elevation));
            break;
        }
        case OT_POLYLINE_2D: {
            const auto& x = static_cast<const PolylineEnt&>(e);
            const Ocs o(x.extrusion);
            const std::size_t n = x.vertices.size();
            for (std::size_t i = 0; i < n; ++i) {
                const VertexEnt& v = x.vertices[i];
                b.add(o(v.pos.x, v.pos.y, x.elevation));
                const bool closing = i + 1 == n;
                if (closing && !(x.flags & 1)) break;
                AddSegment(b, o, v.pos, x.vertices[closing ? 0 : i + 1].pos, v.bulge, x.elevation);
            }
            break;
        }
        case OT_INSERT: {
            const auto& x = static_cast<const InsertEnt&>(e);
            const Block* blk = block_at(x.block);
            if (!blk) break;
            const Ocs o(x.extrusion);
            Transform tr;
            const double c = std::cos(x.rotation), s = std::sin(x.rotation), sx = o.mirrored ? -1 : 1;
            tr.m[0][0] = sx * c * x.scale.x;
            tr.m[0][1] = -sx * s * x.scale.y;
            tr.m[1][0] = s * x.scale.x;
            tr.m[1][1] = c * x.scale.y;
            tr.t = o(x.ins.x, x.ins.y, x.ins.z);
            tr.scale = x.scale;
            placed(b, *blk, tr, depth);
            break;
        }
        case OT_DIM_LINEAR: case OT_DIM_ALIGNED: case OT_DIM_ANG2LN: case OT_DIM_RADIUS: case OT_DIM_DIAMETER: {
            // The block holds what is drawn, in world coordinates; the points are the
            // dimension's own.
            const auto& x = static_cast<const DimensionEnt&>(e);
            b.add(x.p10);
            if (e.type != OT_DIM_RADIUS && e.type != OT_DIM_DIAMETER) {
                b.add(x.p13);
                b.add(x.p14);
            }
            if (e.type == OT_DIM_ANG2LN || e.type == OT_DIM_RADIUS || e.type == OT_DIM_DIAMETER) b.add(x.p15);
            b.add(Vec3{x.text_mid.x, x.text_mid.y, x.elevation});
            if (const Block* blk = block_at(x.block)) b.add(block(*blk, depth + 1));
            break;
        }
        default: break;
        }
    }

    // Character cells from the insertion point along the text's direction, one line high
    // (and a third of a line below for descenders); aligned texts also hold their second
    // point. A text of a vertical style runs down from its insertion point instead.
    void text(Box& b, const TextEnt& x) const {
        const Ocs o(x.extrusion);
        const bool vertical = x.style >= 0 && std::size_t(x.style) < d_.styles.size() &&
                              (d_.styles[std::size_t(x.style)].flags & 4) != 0;
        if (vertical) {
            const double h = std::fabs(x.height), len = h * double(x.text.size());
            for (double u : {-h, h})
                for (double v : {-len, h}) b.add(o(x.ins.x + u, x.ins.y + v, x.elevation));
        }
        const double h = std::fabs(x.height), w = h * std::fabs(x.width_factor == 0 ? 1 : x.width_factor);
        const double len = w * double(x.text.size());
        // (+0 exactly, the usual case, needs no call: its cosine is 1, sine and tangent +0)
        const bool level = std::bit_cast<std::uint64_t>(x.rotation) == 0;
        const double c = level ? 1.0 : std::cos(x.rotation), s = level ? 0.0 : std::sin(x.rotation);
        const double slant = std::bit_cast<std::uint64_t>(x.oblique) == 0 ? h * 0.0
                                                                          : h * std::tan(std::clamp(x.oblique, -1.4, 1.4));
        for (double u : {0.0, len})
            for (double v : {-h / 3, h}) {
                const double du = u + (v > 0 ? slant : 0);
                b.add(o(x.ins.x + du * c - v * s, x.ins.y + du * s + v * c, x.elevation));
            }
        if (x.halign != 0 || x.valign != 0) {
            b.add(o(x.align.x, x.align.y, x.elevation));
            for (double u : {-len, len})  // centred or right-aligned: the cells may lie either side
                for (double v : {-h / 3, h})
                    b.add(o(x.align.x + u * c - v * s, x.align.y + u * s + v * c, x.elevation));
        }
    }

    const Drawing& d_;
    const ForeignMeasure* foreign_ = nullptr;
};

}  // namespace

bool ModelExtents(const Drawing& d, Box& out) {
    out = Extents(d).block(d.model_space, 0);
    return !out.empty();
}

void AddedExtents::add(const Drawing& d, const Entity& e) {
    switch (e.type) {
    case OT_INSERT: by_block.push_back(std::make_unique<InsertEnt>(static_cast<const InsertEnt&>(e))); break;
    case OT_DIM_LINEAR: case OT_DIM_ALIGNED: case OT_DIM_ANG2LN: case OT_DIM_RADIUS: case OT_DIM_DIAMETER:
        by_block.push_back(std::make_unique<DimensionEnt>(static_cast<const DimensionEnt&>(e)));
        break;
    default: Extents(d).entity(box, e); break;
    }
}

bool ModelExtents(const Drawing& d, const AddedExtents& added, Box& out, const ForeignMeasure* foreign) {
    Extents x(d, foreign);
    out = x.block(d.model_space, 0);
    out.add(added.box);
    for (const auto& e : added.by_block) x.entity(out, *e);
    return !out.empty();
}

}  // namespace txdwg
