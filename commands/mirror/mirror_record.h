// Reflection of one element record about an axis, without touching the drawing.
//
// Only the fields that a reflection moves are rewritten; every other byte of the
// record (attributes, aux slots of the points, the text's sizes and characters, the
// arc's reverse flag, bytes the plug-ins do not interpret) stays as it was.
#pragma once

#include "framework/element_record.h"

// Types that have a reflected form of their own record (1 to 7, and the placement of a
// figure-group reference).
bool IsMirrorableType(std::uint16_t type);

// True when the axis P1-P2 is long enough to reflect about (longer than EPS).
bool IsMirrorAxis(const KsPoint& p1, const KsPoint& p2);

// Writes the reflection of `record` about the line P1-P2 into `copy` (which the caller
// has set to a whole copy of `record`). Returns false, leaving `copy` unchanged, when
// the type has no reflected form or the axis is too short. Every element of a reflected
// type is reflected, degenerate arcs and elliptic arcs included: arc angles are
// reflected about the axis direction directly, never rebuilt from end points.
bool MirrorRecordFields(const KsElement& record, KsElement& copy, const KsPoint& p1, const KsPoint& p2);

// Base-point code of a text after reflection: 1<->3, 4<->6, 7<->9; 10<->11 only for
// vertical writing; anything else stays.
std::uint8_t MirrorTextBaseCode(std::uint8_t code, std::uint16_t text_flags);
