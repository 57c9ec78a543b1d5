#include "mirror_targets.h"

#include <cstring>

#include "framework/host_interface.h"
#include "mirror_record.h"

namespace {

constexpr std::int32_t kExtendedTags[] = {210, 212};

// Removes what a failed group rebuild appended (new members and nested new groups).
void DiscardCopies(std::uint32_t collection) {
    for (std::uint32_t h = KsGET_MARKINDEX(collection, 0); h != 0; h = KsGET_MARKINDEX(collection, h))
        KsDEL_ELEMENT(h, 0);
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
    std::int32_t remaining = KsGET_MEMBERCOUNT(group);
    if (remaining <= 0) return 0;

    const std::uint32_t collection = KsMARK_MAKE();
    if (collection == 0) return 0;
    bool complete = true;
    // The host lists the members of a group depth-first, a nested group followed by its
    // own members; only the direct members are copied here (a nested group is rebuilt
    // whole by the recursive call), and the walk ends after the last direct member.
    for (std::uint32_t member = KsGET_FIRSTMEMBER(group); member != 0 && remaining > 0;
         member = KsGET_NEXTMEMBER(member)) {
        if (KsNodeParent(member) != group) continue;
        --remaining;
        KsElement record = KsZeroElement();
        std::uint32_t made = 0;
        if (KsGET_ELEMENT(member, 0, &record) != 0) {
            if (record.type >= KS_LINE && record.type <= KS_ELLARC)
                made = MirrorCopyElement(record, p1, p2);
            else if (record.type == KS_GROUP || record.type == KS_DIMGROUP)
                made = MirrorGroup(member, p1, p2);
        }
        if (made == 0) {
            complete = false;
            break;
        }
        KsSET_MARKINDEX(collection, made);
        CopyElementTags(member, made);
    }

    std::uint32_t result = 0;
    if (complete && remaining == 0 && KsCOUNT_MARKINDEX(collection) > 0) result = KsMAKE_GRP(collection);
    if (result != 0) {
        // The new group takes the old group's own record: a dimension group stays a
        // dimension group, and its layer, colour and host bytes are kept.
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
            if (rebuilt == 0) continue;
            CopyElementTags(element, rebuilt);
            KsDEL_ELEMENT(element, 0);
            KsDSP_ONE(rebuilt, 0);
        }
    }
    return selection;
}
