// libFuzzer target: every function of the library on arbitrary finite arguments must
// return one of its documented results, keep its counts within the record array, and
// never write a non-finite point for finite input (no division by zero, no NaN from a
// closed form, no unbounded loop: the run has a time limit).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "geometry/geometry.h"

namespace {

// Turns the fuzzer's bytes into arguments. Each draw takes the next bytes in order, so the same
// input always gives the same arguments, and draws past the end give 0.
class Args {
public:
    Args(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // A finite double in a drawing's range; bytes past the end read as 0.
    double D() {
        double v = 0;
        // Only a whole 8-byte double is copied. A partial tail is skipped, but pos_ still moves on
        // by 8, so this draw and every later D() return 0.
        if (pos_ + sizeof v <= size_) std::memcpy(&v, data_ + pos_, sizeof v);
        pos_ += sizeof v;
        // Infinity and NaN patterns become 0. fmod keeps the sign and limits the size below 1e4,
        // so 12345.5 becomes 2345.5 and -12345.5 becomes -2345.5.
        if (!std::isfinite(v)) return 0.0;
        return std::fmod(v, 1e4);
    }
    KsPoint Pt() {
        // x is drawn in its own statement, so the first eight bytes of a point are its x and the
        // next eight its y.
        const double x = D();
        return KsPoint{x, D(), 0};
    }
    // Never negative and below 3, so ratios on both sides of 1 reach the library, as does 0.
    double Ratio() { return std::fabs(std::fmod(D(), 3.0)); }
    // Between -7 and 7: more than a full turn either way, so angles outside [0, 2π) and negative
    // angles are passed in.
    double Angle() { return std::fmod(D(), 7.0); }
    std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

void Require(bool ok) {
    // abort makes libFuzzer keep the input as a crashing case.
    if (!ok) std::abort();
}

bool FiniteXY(const KsCrossPoint& r) {
    const double x = r.pt.x, y = r.pt.y;
    return std::isfinite(x) && std::isfinite(y);
}

// The return value must lie in -1..slots and never exceed count. Each written record needs a flag
// in 0..3 and finite coordinates. Every slot past count must carry flag 99, so a function that
// leaves its unused slots as they were fails here.
void CheckRecords(int result, const KsCrossPoint* rec, int count, int slots) {
    Require(result >= -1 && result <= slots);
    Require(count >= 0 && count <= slots);
    Require(result <= count);
    for (int i = 0; i < count; ++i) {
        const int f = rec[i].flag;
        Require(f >= 0 && f <= 3);
        Require(FiniteXY(rec[i]));
    }
    for (int i = count; i < slots; ++i) Require(rec[i].flag == 99);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Args in(data, size);
    // Both tolerances lie in [0, 0.1). That includes 0, which the library accepts, so the
    // zero-tolerance paths are reached as well.
    const double tol[2] = {std::fabs(std::fmod(in.D(), 0.1)), std::fabs(std::fmod(in.D(), 0.1))};
    KsCAL_INIT(tol);
    // Values 0..10 pick one intersection or test function; 11 falls to the default branch.
    const std::uint8_t which = in.Byte() % 12;
    const KsPoint p1 = in.Pt(), p2 = in.Pt(), p3 = in.Pt(), p4 = in.Pt();
    const double r1 = in.D(), r2 = in.D(), k1 = in.Ratio(), k2 = in.Ratio();
    const double s1 = in.Angle(), e1 = in.Angle(), s2 = in.Angle(), e2 = in.Angle();
    KsCrossPoint rec[4];
    // n starts at -1, so a function that never writes its count fails the count >= 0 check.
    int n = -1;
    switch (which) {
        case 0: {
            const int r = KsCAL2CLL(p1, p2, p3, p4, rec, &n);
            // Checked inline because this function fills at most one record. Only the count and
            // the first record are checked; the other slots are not.
            Require(r >= -1 && r <= 1 && n >= 0 && n <= 1);
            if (n == 1) Require(FiniteXY(rec[0]));
            break;
        }
        case 1: CheckRecords(KsCAL2CLC(p1, p2, p3, r1, rec, &n), rec, n, 2); break;
        case 2: CheckRecords(KsCAL2CLA(p1, p2, p3, r1, s1, e1, rec, &n), rec, n, 2); break;
        case 3: CheckRecords(KsCAL2CLE(p1, p2, p3, p4, k1, rec, &n), rec, n, 2); break;
        case 4: CheckRecords(KsCAL2CLD(p1, p2, p3, p4, k1, s1, e1, rec, &n), rec, n, 2); break;
        case 5: CheckRecords(KsCAL2CCC(p1, r1, p2, r2, rec, &n), rec, n, 2); break;
        case 6: CheckRecords(KsCAL2CAA(p1, r1, s1, e1, p2, r2, s2, e2, rec, &n), rec, n, 2); break;
        case 7: CheckRecords(KsCAL2CEE(p1, p2, k1, p3, p4, k2, rec, &n), rec, n, 4); break;
        case 8: CheckRecords(KsCAL2CCE(p1, r1, p2, p3, k1, rec, &n), rec, n, 4); break;
        case 9: CheckRecords(KsCAL2CDD(p1, p2, k1, s1, e1, p3, p4, k2, s2, e2, rec, &n), rec, n, 4); break;
        case 10: {
            KsPoint pts[2];
            double dist[2];
            int flag;
            // The return value is ignored; only finite distances are required for finite points.
            KsCAL2DPL(p1, p2, p3, dist, pts, &flag);
            Require(std::isfinite(dist[0]) && std::isfinite(dist[1]));
            int pos;
            KsCALChkSegment(p2, p3, p1, &pos);
            // The position code must be 99 or within 0..4, for the segment, circle and ellipse
            // checks alike.
            Require(pos == 99 || (pos >= 0 && pos <= 4));
            KsCALChkCircle(p2, r1, s1, e1, p1, &pos);
            Require(pos == 99 || (pos >= 0 && pos <= 4));
            KsCALChkEllipse(p2, p3, k1, s1, e1, p1, &pos);
            Require(pos == 99 || (pos >= 0 && pos <= 4));
            break;
        }
        default: {
            KsPoint q{};
            if (KsCALEllAngPoint2(p1, p2, k1, s1, &q)) Require(std::isfinite(q.x) && std::isfinite(q.y));
            double a = 0;
            if (KsCAL2APP(p1, p2, &a)) Require(a >= 0 && a < 2 * 3.14159265358979323846);
            const double na = NormalizeAngle(s1);
            Require(na >= 0 && na < 2 * 3.14159265358979323846);
            double radius, ang[2];
            // The results of KsCAL2AAR and KsCAL2MIR are not checked. They run only so that
            // crashes and time-outs under the fuzzer's limits show up. KsCAL2MIR is given the same
            // array as source and destination.
            KsCAL2AAR(p1, p2, p3, &radius, ang);
            KsPoint mir[2] = {p3, p4};
            KsCAL2MIR(p1, p2, mir, 2, mir);
            break;
        }
    }
    return 0;
}
