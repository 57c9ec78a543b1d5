// Reflecting the selected elements in the drawing.
#pragma once

#include <cstdint>

#include "framework/element_record.h"

// Reflects every element of the selection about the line P1-P2 and returns the
// selection. Simple elements change in place; groups are rebuilt from reflected copies
// and replace the old group (groups that cannot be rebuilt are reflected in place). With
// an axis not longer than EPS nothing is changed; highlights are turned off either way.
std::uint32_t MirrorTargets(const KsPoint& p1, const KsPoint& p2, std::uint32_t selection);

// Reflects one element in place (erase, change, redraw); returns the element.
std::uint32_t MirrorElement(const KsElement& record, std::uint32_t element, const KsPoint& p1, const KsPoint& p2);

// Appends a reflected copy of a record of type 1 to 7; returns its handle, 0 if the
// element could not be reflected or the host refused it.
std::uint32_t MirrorCopyElement(const KsElement& record, const KsPoint& p1, const KsPoint& p2);

// Builds a new group from reflected copies of the members of `group` (nested groups
// depth-first) and gives it the old group's record; returns the new group, 0 when none
// was made. A group is rebuilt whole or not at all: a dimension group (the host makes
// plain groups only), a group holding a figure-group reference (which cannot be
// appended) or a member the host refuses gives 0, with every copy made so far removed.
// MirrorTargets then reflects such a group in place, member by member.
std::uint32_t MirrorGroup(std::uint32_t group, const KsPoint& p1, const KsPoint& p2);

// Copies the tag value, extension buffer, tag string and extended tags 210 and 212.
std::int32_t CopyElementTags(std::uint32_t from, std::uint32_t to);
