/*
 * Measures a host text's box from its byte and character counts, and moves its anchor offset
 * between base-point codes. CountText supplies the counts to MeasureText. MoveTextAnchor uses that
 * box to walk the offset from the current code to the top-left corner, then on to the target code.
 */
#include "convert/text_layout.h"

#include "settings/store.h"

namespace quarnex {

TextCount CountText(const char* chars) {
    TextCount n;
    if (chars == nullptr) return n;
    const auto* s = reinterpret_cast<const unsigned char*>(chars);
    constexpr std::size_t kLimit = 256;
    while (n.bytes < kLimit && s[n.bytes] != 0) {
        // A lead byte pairs with the next byte only when that byte is nonzero and inside the
        // limit. Example: "ab" plus one lead pair gives 4 bytes and 3 characters.
        if (IsLeadByte(s[n.bytes]) && n.bytes + 1 < kLimit && s[n.bytes + 1] != 0)
            n.bytes += 2;
        else
            n.bytes += 1;
        ++n.chars;
    }
    return n;
}

TextBox MeasureText(const KsElement& text) {
    const TextCount n = CountText(KsTextChars(text));
    const double H = KsGet(text, ksf::text_height);
    const double S = KsGet(text, ksf::text_spacing);
    const double C = static_cast<double>(n.chars);
    const double L = static_cast<double>(n.bytes);
    const std::uint16_t flags = KsGet(text, ksf::text_flags);
    TextBox box;
    box.h = H;
    box.t = H * KsGet(text, ksf::text_width);
    if (flags & KS_TEXT_VERTICAL) {
        box.w = box.t;
        box.u = C * H + (C - 1) * S;
    } else {
        // Example, horizontal: 3 characters, H 10, width 1, spacing 2 gives w = 30 + 4 = 34 and u
        // = 10. Half-width text measures bytes times half a character width instead.
        box.w = (flags & KS_TEXT_HALFWIDTH) ? L * box.t / 2 + (C - 1) * S : C * box.t + (C - 1) * S;
        box.u = H;
    }
    return box;
}

// Only the first lead byte found decides between 2 and 3.
int ClassifyText(const char* chars) {
    if (chars == nullptr || chars[0] == '\0') return -1;
    const auto* s = reinterpret_cast<const unsigned char*>(chars);
    for (std::size_t i = 0; s[i] != 0; ++i) {
        if (!IsLeadByte(s[i])) continue;
        const unsigned char trail = s[i + 1];
        return ks::win32::IsSjisTrail(trail) ? 2 : 3;
    }
    return 1;
}

int MoveTextAnchor(KsElement& text, int target) {
    if (CountText(KsTextChars(text)).bytes == 0) return 0;
    const int code = KsGet(text, ksf::text_base_code);
    if (code < 1 || code > 11) return 0;
    const TextBox b = MeasureText(text);
    double x = KsGet(text, ksf::text_offset_x);
    double y = KsGet(text, ksf::text_offset_y);
    // To the top-left corner (code 1).
    switch (code) {
    case 2: y += b.u / 2; break;
    case 3: y += b.u; break;
    case 4: x -= b.w / 2; break;
    case 5: x -= b.w / 2; y += b.u / 2; break;
    case 6: x -= b.w / 2; y += b.u; break;
    case 7: x -= b.w; break;
    case 8: x -= b.w; y += b.u / 2; break;
    case 9: x -= b.w; y += b.u; break;
    case 10: x -= b.t / 2; y += b.h / 2; break;
    case 11: x -= b.w - b.t / 2; y += b.u - b.h / 2; break;
    default: break;
    }
    if (target == 0) target = 10;
    int result = 1;
    // From the corner to the target code.
    switch (target) {
    case 1: break;
    case 2: y -= b.u / 2; break;
    case 3: y -= b.u; break;
    case 4: x += b.w / 2; break;
    case 5: x += b.w / 2; y -= b.u / 2; break;
    case 6: x += b.w / 2; y -= b.u; break;
    case 7: x += b.w; break;
    case 8: x += b.w; y -= b.u / 2; break;
    case 9: x += b.w; y -= b.u; break;
    case 10: x += b.t / 2; y -= b.h / 2; break;
    case 11: x += b.w - b.t / 2; y -= b.u - b.h / 2; break;
    // An unknown target leaves the offset at the top-left corner and sets base_code to 1.
    default: target = 1; result = 0; break;
    }
    KsSet(text, ksf::text_offset_x, x);
    KsSet(text, ksf::text_offset_y, y);
    KsSet(text, ksf::text_base_code, static_cast<std::uint8_t>(target));
    return result;
}

}  // namespace quarnex
