/*
 * Builds the smallest drawing: one line type, one layer, one text style, one viewport.
 */
#include "template.h"

namespace txdwg {

Drawing MakeTemplateDrawing() {
    Drawing d;
    d.linetypes.push_back({"CONTINUOUS", "Solid line", 0, 'A', 0.0, {}});
    LayerEntry zero;
    zero.name = "0";
    zero.color = 7;
    // Index 0 of linetypes, the CONTINUOUS entry pushed above.
    zero.linetype = 0;
    d.layers.push_back(zero);
    StyleEntry standard;
    standard.name = "STANDARD";
    d.styles.push_back(standard);
    d.vports.push_back(VportEntry{});
    return d;
}

}  // namespace txdwg
