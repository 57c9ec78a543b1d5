#include "raster.h"

#include <algorithm>
#include <cmath>

namespace ksrender {

namespace {

constexpr double kHalfWidth = 0.5;  // of the one-pixel band
constexpr double kMargin = 2.0;     // pixels around the image that segments are clipped to
// Turns sharper than this (cosine between the directions) get their round join drawn;
// the gap of a gentler one stays well inside the pixels that both segments cover.
constexpr double kJoinCosine = 0.9;

// Area of the unit pixel (centred on 0) on the side n·v ≤ x of a line with unit normal n,
// where a ≥ b are |n|'s components: a ramp whose ends are parabolic where a corner of the
// pixel crosses the line.
struct HalfPlane {
    float e1, e2, inv_a, inv_2ab;
    bool straight;
    HalfPlane(double nx, double ny) {
        const double a = std::max(std::fabs(nx), std::fabs(ny)), b = std::min(std::fabs(nx), std::fabs(ny));
        straight = b < 1e-3;
        e1 = static_cast<float>(straight ? 0.5 : (a - b) / 2);
        e2 = static_cast<float>(straight ? 0.5 : (a + b) / 2);
        inv_a = static_cast<float>(1 / a);
        inv_2ab = static_cast<float>(straight ? 0.0 : 1 / (2 * a * b));
    }
    float Area(float x) const {
        if (x <= -e2) return 0.0f;
        if (x >= e2) return 1.0f;
        if (x < -e1) {
            const float u = x + e2;
            return u * u * inv_2ab;
        }
        if (x > e1) {
            const float u = e2 - x;
            return 1.0f - u * u * inv_2ab;
        }
        return 0.5f + x * inv_a;
    }
};

// The cover of a pixel by the band, by the direction of the band's normal (its smaller
// component over its larger one, in steps) and the distance of the pixel's centre from
// the band's middle (in steps): made once, looked up for every pixel.
class BandTable {
public:
    static constexpr int kDirections = 64, kSteps = 256;
    static constexpr float kReach = 1.25f;  // beyond: no cover (half width + half a diagonal)
    BandTable() {
        for (int o = 0; o < kDirections; ++o) {
            const double r = double(o) / (kDirections - 1), a = 1 / std::sqrt(1 + r * r);
            const HalfPlane h(a, r * a);
            for (int j = 0; j < kSteps; ++j) {
                const auto d = static_cast<float>((j + 0.5) * kReach / kSteps);
                const float c = h.Area(static_cast<float>(kHalfWidth) - d) - h.Area(static_cast<float>(-kHalfWidth) - d);
                cover_[o][j] = static_cast<std::uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f);
            }
        }
    }
    const std::uint8_t* Row(double nx, double ny) const {
        const double a = std::max(std::fabs(nx), std::fabs(ny)), b = std::min(std::fabs(nx), std::fabs(ny));
        return cover_[static_cast<int>(b / a * (kDirections - 1) + 0.5)];
    }
    static std::uint32_t Cover(const std::uint8_t* row, float d) {
        const float j = std::fabs(d) * (kSteps / kReach);
        return j < kSteps ? row[static_cast<int>(j)] : 0;
    }

private:
    std::uint8_t cover_[kDirections][kSteps];
};

const BandTable& Bands() {
    static const BandTable table;
    return table;
}

bool Finite(DevicePt p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

void LineRaster::Dash::Advance(double length) {
    if (pattern == nullptr || !(length > 0)) return;
    if (length > left + period) length = left + std::fmod(length - left, period);
    while (length > 0) {
        if (length < left) {
            left -= length;
            return;
        }
        length -= left;
        index = (index + 1) % pattern->size();
        left = (*pattern)[index];
    }
}

LineRaster::LineRaster(unsigned char* data, int width, int height, int stride)
    : data_(data), width_(width), height_(height), stride_(stride), row_words_(stride / 4) {
    cover_.assign(std::size_t(row_words_) * std::size_t(std::max(height, 0)), 0);
}

void LineRaster::MoveTo(DevicePt p) {
    subpaths_.push_back({points_.size(), false});
    points_.push_back(p);
}

void LineRaster::LineTo(DevicePt p) {
    if (subpaths_.empty()) subpaths_.push_back({points_.size(), false});
    points_.push_back(p);
}

void LineRaster::ClosePath() {
    if (!subpaths_.empty()) subpaths_.back().closed = true;
}

inline void LineRaster::Cover(std::uint32_t i, std::uint32_t v) {
    if (v == 0) return;
    std::uint8_t& slot = cover_[i];
    if (slot == 0) touched_.push_back(i);
    if (v > slot) slot = static_cast<std::uint8_t>(v);
}

void LineRaster::Segment(DevicePt p, DevicePt q) {
    const double dx = q.x - p.x, dy = q.y - p.y, len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 1e-9)) return;  // butt ends of nothing: nothing, as Cairo draws it
    // Unit direction t and normal n, both turned towards +y (+x when level) so that
    // the half-open rule of hard edges does not depend on the way the segment runs.
    double tx = dx / len, ty = dy / len;
    double px = p.x, py = p.y;
    if (ty < 0 || (ty == 0 && tx < 0)) {
        tx = -tx, ty = -ty;
        px = q.x, py = q.y;
    }
    double nx = -ty, ny = tx;
    if (ny < 0 || (ny == 0 && nx < 0)) nx = -nx, ny = -ny;
    const HalfPlane across(nx, ny);
    const BandTable& bands = Bands();
    const std::uint8_t* band = bands.Row(nx, ny);
    const float hw = static_cast<float>(kHalfWidth), fl = static_cast<float>(len);
    const bool shallow = std::fabs(dx) >= std::fabs(dy);
    // Walk the columns of a shallow segment (rows of a steep one); in each, the pixels
    // that the band and its ends can reach.
    const double a0 = shallow ? std::min(p.x, q.x) : std::min(p.y, q.y);
    const double a1 = shallow ? std::max(p.x, q.x) : std::max(p.y, q.y);
    const int limit_major = shallow ? width_ : height_, limit_minor = shallow ? height_ : width_;
    // A pixel is touched only when its centre lies less than half the width plus the
    // pixel's own half extent (e2) across the band, and less than e2 beyond an end. Along
    // the major axis that reaches `ext` past the ends; along the minor axis `reach` from
    // the middle of the band. Columns and rows whose centres lie within them are walked.
    const double major = shallow ? std::fabs(tx) : std::fabs(ty), minor = shallow ? std::fabs(ty) : std::fabs(tx);
    const double e2d = (major + minor) / 2;
    const double ext = e2d * major + (kHalfWidth + e2d) * minor + 1e-3;
    const double reach = (kHalfWidth + e2d) / major + 1e-3;
    const int m0 = std::max(0, static_cast<int>(std::floor(a0 - ext - 0.5)) + 1);
    const int m1 = std::min(limit_major - 1, static_cast<int>(std::ceil(a1 + ext - 0.5)) - 1);
    const double slope = shallow ? dy / dx : dx / dy;
    // Across and along coordinates of a pixel centre change by these per step of the
    // minor axis.
    const auto ftx = static_cast<float>(tx), fty = static_cast<float>(ty);
    const auto fnx = static_cast<float>(nx), fny = static_cast<float>(ny);
    const float d_step = shallow ? fny : fnx, s_step = shallow ? fty : ftx;
    const auto words = static_cast<std::uint32_t>(row_words_);
    const std::uint32_t minor_step = shallow ? words : 1;
    const float e2 = across.e2;
    for (int m = m0; m <= m1; ++m) {
        const double cm = m + 0.5;
        const double centre = shallow ? p.y + (cm - p.x) * slope : p.x + (cm - p.y) * slope;
        const int k0 = std::max(0, static_cast<int>(std::floor(centre - reach - 0.5)) + 1);
        const int k1 = std::min(limit_minor - 1, static_cast<int>(std::ceil(centre + reach - 0.5)) - 1);
        if (k0 > k1) continue;
        const int x0 = shallow ? m : k0, y0 = shallow ? k0 : m;
        const auto rx = static_cast<float>(x0 + 0.5 - px), ry = static_cast<float>(y0 + 0.5 - py);
        float d = fnx * rx + fny * ry, s = ftx * rx + fty * ry;
        std::uint32_t i = std::uint32_t(y0) * words + std::uint32_t(x0);
        for (int k = k0; k <= k1; ++k, d += d_step, s += s_step, i += minor_step) {
            if (antialias_) {
                std::uint32_t c = bands.Cover(band, d);
                if (c == 0) continue;
                if (s < e2 || s > fl - e2) {  // near an end: the share before its butt
                    const float along = across.Area(fl - s) - across.Area(-s);
                    if (along <= 0) continue;
                    c = static_cast<std::uint32_t>(static_cast<float>(c) * along + 0.5f);
                }
                Cover(i, c);
            } else if (d >= -hw && d < hw && s >= 0 && s < fl) {
                Cover(i, 255);
            }
        }
    }
}

void LineRaster::Dot(DevicePt c) {
    const int x0 = std::max(0, static_cast<int>(std::floor(c.x - 1.5)));
    const int x1 = std::min(width_ - 1, static_cast<int>(std::floor(c.x + 1.5)));
    const int y0 = std::max(0, static_cast<int>(std::floor(c.y - 1.5)));
    const int y1 = std::min(height_ - 1, static_cast<int>(std::floor(c.y + 1.5)));
    // The pixel's share of a disc of the line's width: at most its area (π/4 of the pixel).
    constexpr float kDisc = 0.785398f;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double ex = x + 0.5 - c.x, ey = y + 0.5 - c.y, dist = std::sqrt(ex * ex + ey * ey);
            const std::uint32_t i = std::uint32_t(y) * std::uint32_t(row_words_) + std::uint32_t(x);
            if (antialias_)
                Cover(i, static_cast<std::uint32_t>(std::clamp(kHalfWidth + 0.5 - dist, 0.0, 1.0) * kDisc * 255 + 0.5));
            else if (dist < kHalfWidth)
                Cover(i, 255);
        }
}

void LineRaster::Dashed(DevicePt p, DevicePt q, Dash& d) {
    if (!Finite(p) || !Finite(q)) return;
    const double dx = q.x - p.x, dy = q.y - p.y, len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 0)) return;
    // The part inside the image and its margin (Liang–Barsky), so that a figure far
    // larger than the picture costs only what shows.
    double u0 = 0, u1 = 1;
    const double lo[2] = {-kMargin, -kMargin}, hi[2] = {width_ + kMargin, height_ + kMargin};
    const double o[2] = {p.x, p.y}, v[2] = {dx, dy};
    for (int axis = 0; axis < 2; ++axis) {
        if (v[axis] == 0) {
            if (o[axis] < lo[axis] || o[axis] > hi[axis]) u1 = -1;
            continue;
        }
        double ta = (lo[axis] - o[axis]) / v[axis], tb = (hi[axis] - o[axis]) / v[axis];
        if (ta > tb) std::swap(ta, tb);
        u0 = std::max(u0, ta);
        u1 = std::min(u1, tb);
    }
    if (u0 >= u1) {
        d.Advance(len);
        return;
    }
    if (d.pattern == nullptr) {
        Segment({p.x + u0 * dx, p.y + u0 * dy}, {p.x + u1 * dx, p.y + u1 * dy});
        return;
    }
    d.Advance(u0 * len);
    const double ux = dx / len, uy = dy / len, end = u1 * len;
    double at = u0 * len;
    while (at < end) {
        const double step = std::min(d.left, end - at);
        if (d.On() && step > 0)
            Segment({p.x + at * ux, p.y + at * uy}, {p.x + (at + step) * ux, p.y + (at + step) * uy});
        at += step;
        d.Advance(step);
        if (step <= 0 && d.left <= 0) d.Advance(1e-12);  // a dash of no length
    }
    d.Advance((1 - u1) * len);
}

void LineRaster::Stroke(std::uint32_t rgb, const std::vector<double>& dashes) {
    Dash start;
    if (!dashes.empty()) {
        double period = 0;
        for (double v : dashes) period += std::max(v, 0.0);
        if (period > 0) {
            start.pattern = &dashes;
            start.period = period;
            start.left = dashes[0];
        }
    }
    auto join = [&](DevicePt a, DevicePt v, DevicePt b, const Dash& d) {
        if (!d.On() || !Finite(a) || !Finite(v) || !Finite(b)) return;
        if (v.x < -kMargin || v.y < -kMargin || v.x > width_ + kMargin || v.y > height_ + kMargin) return;
        const double ax = v.x - a.x, ay = v.y - a.y, bx = b.x - v.x, by = b.y - v.y;
        const double la = std::sqrt(ax * ax + ay * ay), lb = std::sqrt(bx * bx + by * by);
        if (!(la > 0) || !(lb > 0)) return;
        // Hard edges: every join, whose disc may hold a pixel's centre that neither band does.
        if (!antialias_ || (ax * bx + ay * by) / (la * lb) < kJoinCosine) Dot(v);
    };
    for (std::size_t s = 0; s < subpaths_.size(); ++s) {
        const std::size_t first = subpaths_[s].first;
        const std::size_t last = s + 1 < subpaths_.size() ? subpaths_[s + 1].first : points_.size();
        const std::size_t n = last - first;
        if (n < 2) continue;
        Dash d = start;
        const DevicePt* pts = points_.data() + first;
        for (std::size_t i = 0; i + 1 < n; ++i) {
            Dashed(pts[i], pts[i + 1], d);
            if (i + 2 < n) join(pts[i], pts[i + 1], pts[i + 2], d);
        }
        if (subpaths_[s].closed) {
            if (n > 2) join(pts[n - 2], pts[n - 1], pts[0], d);
            Dashed(pts[n - 1], pts[0], d);
            if (n > 2 && start.pattern == nullptr) join(pts[n - 1], pts[0], pts[1], d);
        }
    }
    points_.clear();
    subpaths_.clear();
    Composite(rgb);
}

void LineRaster::Composite(std::uint32_t rgb) {
    const std::uint32_t sr = (rgb >> 16) & 0xFF, sg = (rgb >> 8) & 0xFF, sb = rgb & 0xFF;
    auto* words = reinterpret_cast<std::uint32_t*>(data_);
    // Source over destination through the cover, rounded as pixman rounds.
    auto mix = [](std::uint32_t s, std::uint32_t d, std::uint32_t c) {
        const std::uint32_t t = s * c + d * (255 - c) + 128;
        return (t + (t >> 8)) >> 8;
    };
    for (std::uint32_t i : touched_) {
        const std::uint32_t c = cover_[i];
        cover_[i] = 0;
        const std::uint32_t d = words[i];
        if (c == 255) {
            words[i] = rgb;
            continue;
        }
        words[i] = (mix(sr, (d >> 16) & 0xFF, c) << 16) | (mix(sg, (d >> 8) & 0xFF, c) << 8) | mix(sb, d & 0xFF, c);
    }
    touched_.clear();
}

}  // namespace ksrender
