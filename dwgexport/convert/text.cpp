/*
 * Converts one host text element into a DWG text. It moves the element into a frame at its base
 * point and angle, moves its anchor to code 3 (code 4 when vertical), and maps the anchored offset
 * back through the inverse frame to get the insertion point. It then emits the text with the
 * original height, characters, rotation and oblique.
 */
#include <cmath>

#include "context.h"
#include "convert/convert.h"
#include "convert/text_layout.h"
#include "entities.h"
#include "transform.h"

namespace quarnex {

void ConvertText(std::int16_t db, std::uint32_t, const KsElement& element, int lt) {
    const KsPoint base = KsGet(element, ksf::text_base_point);
    const double angle = KsGet(element, ksf::text_angle);
    const Frame T = FrameAt(Pt{base.x, base.y}, angle);
    KsElement framed = TransformElement(element, T);

    double width_factor = KsGet(framed, ksf::text_width);
    // The width is scaled by 0.8475 only when ClassifyText gives 2.
    if (ClassifyText(KsTextChars(framed)) == 2) width_factor *= 0.8475;

    const bool vertical = (KsGet(framed, ksf::text_flags) & KS_TEXT_VERTICAL) != 0;
    MoveTextAnchor(framed, vertical ? 4 : 3);

    const KsPoint fb = KsGet(framed, ksf::text_base_point);
    const Pt in_frame{fb.x + KsGet(framed, ksf::text_offset_x), fb.y + KsGet(framed, ksf::text_offset_y)};
    Pt insertion;
    // When the frame cannot be inverted, the text goes to (1e10, 1e10).
    if (!ApplyInverse(T, in_frame, insertion)) insertion = Pt{1e10, 1e10};

    const double rotation = NormalizeOnce(angle);
    double oblique = NormalizeOnce(KsGet(element, ksf::text_slant));
    // An oblique of π/2 or more, after normalising, becomes 0.
    if (oblique >= kPi / 2) oblique = 0;

    EmitText(db, lt, DwgColor(element.color), vertical, insertion, KsGet(element, ksf::text_height), width_factor,
             oblique, KsTextChars(element), rotation);
}

}  // namespace quarnex
