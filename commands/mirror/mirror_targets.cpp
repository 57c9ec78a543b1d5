#include "mirror_targets.h"

#include <cstring>
#include <vector>

#include "framework/host_interface.h"
#include "mirror_record.h"

namespace {

constexpr std::int32_t kExtendedTags[] = {210, 212};

bool IsGroupType(std::uint16_t type) { return type == KS_GROUP || type == KS_DIMGROUP; }

// The direct members of a group, in order. The host lists a group's members depth-first
// (a nested group directly followed by its own members), so members of nested groups
// are left out here; the walk ends after `count` direct members.
std::vector<std::uint32_t> DirectMembers(std::uint32_t group) {
    std::vector<std::uint32_t> members;
    const std::int32_t count = KsGET_MEMBERCOUNT(group);
    for (std::uint32_t m = KsGET_FIRSTMEMBER(group); m != 0 && static_cast<std::int32_t>(members.size()) < count;
         m = KsGET_NEXTMEMBER(m)) {
        if (KsNodeParent(m) == group) members.push_back(m);
    }
    return members;
}

// Whether the group can be rebuilt from copies without losing anything: the host makes
// plain groups only, and a figure-group reference cannot be appended, so a group is
// rebuilt when it is a plain group whose members are all of types 1 to 7 or such groups.
bool CanRebuild(std::uint32_t group) {
    KsElement record = KsZeroElement();
    if (KsGET_ELEMENT(group, 0, &record) == 0 || record.type != KS_GROUP) return false;
    const std::vector<std::uint32_t> members = DirectMembers(group);
    if (members.empty() || static_cast<std::int32_t>(members.size()) != KsGET_MEMBERCOUNT(group)) return false;
    for (std::uint32_t m : members) {
        KsElement r = KsZeroElement();
        if (KsGET_ELEMENT(m, 0, &r) == 0) return false;
        if (r.type >= KS_LINE && r.type <= KS_ELLARC) continue;
        if (r.type == KS_GROUP && CanRebuild(m)) continue;
        return false;
    }
    return true;
}

// Removes what a failed group rebuild appended (new members and nested new groups).
void DiscardCopies(std::uint32_t collection) {
    for (std::uint32_t h = KsGET_MARKINDEX(collection, 0); h != 0; h = KsGET_MARKINDEX(collection, h))
        KsDEL_ELEMENT(h, 0);
}

// Reflects a group that is not rebuilt: each member changes in place, nested groups
// member by member, and the group keeps its handle, its record and its companions.
void MirrorGroupInPlace(std::uint32_t group, const KsPoint& p1, const KsPoint& p2) {
    for (std::uint32_t m : DirectMembers(group)) {
        KsElement record = KsZeroElement();
        if (KsGET_ELEMENT(m, 0, &record) == 0) continue;
        if (IsMirrorableType(record.type))
            MirrorElement(record, m, p1, p2);
        else if (IsGroupType(record.type))
            MirrorGroupInPlace(m, p1, p2);
    }
}

}  // namespace

std::int32_t CopyElementTags(std::uint32_t from, std::uint32_t to) {
    const std::int32_t tag = KsGET_TAGVALUE(from);
    if (tag != 0) KsSET_TAGVALUE(to, tag);

    char buffer[512];
    std::memset(buffer, 0, sizeof buffer);
    if (KsGET_EXBUF(from, buffer) != 0) KsSET_EXBUF(to, buffer);
    std::memset(buffer, 0, sizeof buffer);
    if (KsGET_FTAGSTR(from, buffer) != 0) KsSET_FTAGSTR(to, buffer);

    for (std::int32_t number : kExtendedTags) {
        const std::int32_t value = KsGET_EXTTAGVALUE(from, number);
        if (value != 0) KsSET_EXTTAGVALUE(to, number, value);
    }
    return 1;
}

std::uint32_t MirrorElement(const KsElement& record, std::uint32_t element, const KsPoint& p1, const KsPoint& p2) {
    KsElement copy = record;
    if (!MirrorRecordFields(record, copy, p1, p2)) return element;  // left exactly as it was
    KsDSP_ONECOL(element, 0);
    KsCHG_ELEMENT(element, 0, &copy);
    KsDSP_ONE(element, 0);
    return element;
}

std::uint32_t MirrorCopyElement(const KsElement& record, const KsPoint& p1, const KsPoint& p2) {
    if (record.type < KS_LINE || record.type > KS_ELLARC) return 0;
    KsElement copy = record;
    if (!MirrorRecordFields(record, copy, p1, p2)) return 0;
    return KsAPD_ELEMENT(&copy);
}

std::uint32_t MirrorGroup(std::uint32_t group, const KsPoint& p1, const KsPoint& p2) {
    if (!CanRebuild(group)) return 0;
    const std::uint32_t collection = KsMARK_MAKE();
    if (collection == 0) return 0;
    bool complete = true;
    for (std::uint32_t member : DirectMembers(group)) {
        KsElement record = KsZeroElement();
        std::uint32_t made = 0;
        if (KsGET_ELEMENT(member, 0, &record) != 0)
            made = IsGroupType(record.type) ? MirrorGroup(member, p1, p2) : MirrorCopyElement(record, p1, p2);
        if (made == 0) {
            complete = false;
            break;
        }
        KsSET_MARKINDEX(collection, made);
        CopyElementTags(member, made);
    }

    std::uint32_t result = 0;
    if (complete && KsCOUNT_MARKINDEX(collection) > 0) result = KsMAKE_GRP(collection);
    if (result != 0) {
        // The new group takes the old group's own record (layer, colour, host bytes).
        KsElement header = KsZeroElement();
        if (KsGET_ELEMENT(group, 0, &header) != 0) KsCHG_ELEMENT(result, 0, &header);
    } else {
        DiscardCopies(collection);
    }
    KsMARK_FREE(collection);
    return result;
}

std::uint32_t MirrorTargets(const KsPoint& p1, const KsPoint& p2, std::uint32_t selection) {
    const bool axis = IsMirrorAxis(p1, p2);
    for (std::uint32_t element = KsGET_MARKINDEX(selection, 0); element != 0;
         element = KsGET_MARKINDEX(selection, element)) {
        KsDSP_HILIGHT_OFF(element);
        if (!axis) continue;  // an axis without length reflects nothing
        KsElement record = KsZeroElement();
        if (KsGET_ELEMENT(element, 0, &record) == 0) continue;
        if (IsMirrorableType(record.type)) {
            MirrorElement(record, element, p1, p2);
        } else if (record.type == KS_GROUP || record.type == KS_DIMGROUP) {
            if (KsGET_MEMBERCOUNT(element) <= 0) {
                KsDEL_ELEMENT(element, 0);
                continue;
            }
            const std::uint32_t rebuilt = MirrorGroup(element, p1, p2);
            if (rebuilt == 0) {
                MirrorGroupInPlace(element, p1, p2);
                continue;
            }
            CopyElementTags(element, rebuilt);
            KsDEL_ELEMENT(element, 0);
            KsDSP_ONE(rebuilt, 0);
        }
    }
    return selection;
}
