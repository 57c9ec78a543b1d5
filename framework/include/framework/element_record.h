// The drawing element record exchanged between the host and the plug-ins.
//
// KsElement is a 156-byte little-endian byte-packed value. The common header is
// reachable as plain members (read them by value; never take the address of a packed
// member). Everything else is reached through typed field descriptors, because the
// geometry area is laid out differently per element type and the text layout even
// overlaps the header's line-attribute bytes at odd offsets. KsGet/KsSet copy through
// std::memcpy, so no access is misaligned or type-punned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#pragma pack(push, 1)

// A point: x, y and an 8-byte slot that the plug-ins carry along unchanged.
struct KsPoint {
    double x;
    double y;
    std::uint64_t aux;
};

struct KsElement {
    std::uint16_t type;      // element type code (KsElemType)
    std::uint16_t reserved;  // 0, or a dimension member's role code 100-199
    std::uint16_t layer;     // 0-255: block = layer / 16, bit = layer % 16
    std::uint16_t color;     // 0-15; 0xFFFF on groups = no colour of its own
    std::uint8_t linetype;   // 0-8 for drawn geometry (text: base_code)
    std::uint8_t aux_attr;
    std::uint8_t term_start; // line-end mark at the start, 0 = none
    std::uint8_t term_end;   // line-end mark at the end, 0 = none
    std::uint8_t geom[144];  // per type, see the field descriptors below
};

#pragma pack(pop)

static_assert(sizeof(KsPoint) == 24);
static_assert(offsetof(KsPoint, aux) == 16);
static_assert(sizeof(KsElement) == 156);
static_assert(offsetof(KsElement, reserved) == 2);
static_assert(offsetof(KsElement, layer) == 4);
static_assert(offsetof(KsElement, color) == 6);
static_assert(offsetof(KsElement, linetype) == 8);
static_assert(offsetof(KsElement, aux_attr) == 9);
static_assert(offsetof(KsElement, term_start) == 10);
static_assert(offsetof(KsElement, term_end) == 11);
static_assert(offsetof(KsElement, geom) == 12);
static_assert(std::is_trivially_copyable_v<KsElement>);

enum KsElemType : std::uint16_t {
    KS_LINE = 1,
    KS_POINT = 2,
    KS_CIRCLE = 3,
    KS_ARC = 4,
    KS_TEXT = 5,
    KS_ELLIPSE = 6,
    KS_ELLARC = 7,
    KS_GROUP = 21,
    KS_DIMGROUP = 22,
    KS_FGRPDEF = 31,
    KS_FGRPREF = 32,
};

// A field of the record at a fixed byte offset.
template <class T>
struct KsField {
    std::size_t offset;
};

template <class T>
constexpr bool KsFieldFits(KsField<T> f) {
    return f.offset + sizeof(T) <= sizeof(KsElement);
}

template <class T>
inline T KsGet(const KsElement& e, KsField<T> f) {
    static_assert(std::is_trivially_copyable_v<T>);
    T v;
    std::memcpy(&v, reinterpret_cast<const unsigned char*>(&e) + f.offset, sizeof v);
    return v;
}

template <class T>
inline void KsSet(KsElement& e, KsField<T> f, const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(reinterpret_cast<unsigned char*>(&e) + f.offset, &v, sizeof v);
}

// Field descriptors, by element type.
namespace ksf {
// 1 line
inline constexpr KsField<KsPoint> line_p1{12};
inline constexpr KsField<KsPoint> line_p2{36};
// 2 point
inline constexpr KsField<KsPoint> point_pos{12};
// 3 circle, 4 arc
inline constexpr KsField<KsPoint> circle_center{12};
inline constexpr KsField<double> circle_radius{36};
inline constexpr KsField<KsPoint> arc_center{12};
inline constexpr KsField<double> arc_radius{36};
inline constexpr KsField<double> arc_start{44};
inline constexpr KsField<double> arc_end{52};
inline constexpr KsField<std::uint16_t> arc_reverse{60};
// 5 text (byte-packed, several fields at odd offsets)
inline constexpr KsField<std::uint8_t> text_base_code{8};
inline constexpr KsField<double> text_offset_x{9};
inline constexpr KsField<double> text_offset_y{17};
inline constexpr KsField<double> text_angle{25};
inline constexpr KsField<double> text_slant{33};
inline constexpr KsField<double> text_height{41};
inline constexpr KsField<double> text_width{49};
inline constexpr KsField<double> text_spacing{57};
inline constexpr std::size_t text_extra_offset = 65;  // 32-byte zero-terminated string
inline constexpr std::size_t text_extra_size = 32;
inline constexpr KsField<std::uint16_t> text_flags{97};
inline constexpr KsField<KsPoint> text_base_point{99};
inline constexpr KsField<std::uint32_t> text_chars{123};  // 32-bit address of the characters
// 6 ellipse, 7 elliptic arc
inline constexpr KsField<KsPoint> ell_center{12};
inline constexpr KsField<KsPoint> ell_axis_end{36};
inline constexpr KsField<double> ell_ratio{60};
inline constexpr KsField<double> ell_start{68};
inline constexpr KsField<double> ell_end{76};
inline constexpr KsField<std::uint16_t> ell_reverse{84};
// 31 figure-group definition: base point overlays colour and line attributes
inline constexpr KsField<KsPoint> fgrpdef_base{6};
// 32 figure-group reference
inline constexpr KsField<double> fgrpref_scale{12};
inline constexpr KsField<double> fgrpref_rotation{20};
inline constexpr KsField<KsPoint> fgrpref_placement{28};
}  // namespace ksf

static_assert(KsFieldFits(ksf::ell_reverse));
static_assert(KsFieldFits(ksf::text_chars));
static_assert(ksf::text_chars.offset + 4 + 29 == sizeof(KsElement));
static_assert(KsFieldFits(ksf::fgrpref_placement));

inline constexpr std::uint16_t KS_TEXT_VERTICAL = 0x20;
inline constexpr std::uint16_t KS_TEXT_HALFWIDTH = 0x80;

// Address of the characters of a text record (0 = none). Addresses in 32-bit fields
// are real addresses in the low arena (see lowmem.h), so this is a plain conversion.
inline const char* KsTextChars(const KsElement& e) {
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(KsGet(e, ksf::text_chars)));
}

// A whole-zero record, as every record built from nothing starts.
inline KsElement KsZeroElement() {
    KsElement e;
    std::memset(&e, 0, sizeof e);
    return e;
}

// The record that the plug-ins build for temporary outlines and rubber bands.
inline KsElement KsTempLine(double x1, double y1, double x2, double y2) {
    KsElement e = KsZeroElement();
    e.type = KS_LINE;
    e.layer = 1;
    e.color = 3;
    KsSet(e, ksf::line_p1, KsPoint{x1, y1, 0});
    KsSet(e, ksf::line_p2, KsPoint{x2, y2, 0});
    return e;
}
