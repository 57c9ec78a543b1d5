// The mirror-move command: select elements, give an axis (a picked line or two
// points), reflect, and select again until the selection is cancelled.
#include <cstdint>
#include <cstring>

#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "framework/plugin.h"
#include "geometry_calls.h"
#include "mirror_targets.h"
#include "platform_calls.h"

namespace {

// String ids of the module's own string table.
enum : std::int32_t {
    kMsgAxisButton = 1,   // "Line,2Point"
    kMsgPickLine = 2,     // step 0 prompt
    kMsgStartPoint = 3,   // step 1 prompt
    kMsgEndPoint = 4,     // step 2 prompt
    kMsgTitle = 5,        // property box title
    kMsgParamKey = 6,     // key of the stored frame-detection mode
};

// The frame-detection mode kept under this key is loaded by CmdMain at the start, and stored again
// on KSEV_SAVEPARA and at exit when KsCmdParaSave gives 1.
constexpr KsCmdParam kParam{"MIREL", kMsgParamKey, 1};

// CmdMain loops on the mode. kSelect runs SelectTargets, kAxis runs InputAxis and kEnd leaves the
// loop. Each of these functions sets the next mode before it returns.
enum Mode : std::int32_t { kEnd = -1, kSelect = 0, kAxis = 1 };
// The radio button switches between kStepLine and kStepStart. A point taken in kStepStart moves to
// kStepEnd, and BACK in kStepEnd goes back to kStepStart.
enum Step : std::int32_t { kStepLine = 0, kStepStart = 1, kStepEnd = 2 };

constexpr std::int32_t kAxisButtonId = 1;
// Events awaited per step: a picked element, a box choice or ESC (bit 0x800000 is the
// host's own); a point, a box choice or ESC; the same with the rubber band.
constexpr std::uint32_t kMaskLine = 0x803002;
constexpr std::uint32_t kMaskStart = 0x2202;
constexpr std::uint32_t kMaskEnd = 0x2212;

// Command state, reset at the start of every run.
struct MirrorState {
    std::int32_t mode = kSelect;
    // Mark collection of the chosen elements; 0 means none is held.
    std::uint32_t selection = 0;
    std::int32_t frame_mode = 1;  // handed to the host's selection box, never read here
    KsPoint axis_start{};
    KsPoint axis_end{};
};

// CmdMain overwrites this at each run, so nothing carries over from an earlier run.
MirrorState g_state;

// Limits picks during axis input to line elements on the layers the host reports. It is called
// again on KSEV_LAYER so that a layer change takes effect.
void SetAxisSearchMask() {
    static unsigned char layers[KS_DBLAY_SIZE];
    std::memset(layers, 0, sizeof layers);
    KsGET_DB_LAY(layers);
    KsSerchMask mask{};
    mask.kind = 3;
    mask.type_bits = 1;  // line elements only
    mask.select_bits = 0x1ff;
    mask.select_bits2 = 7;
    mask.block_bits = 0xffff;
    for (int i = 0; i < 16; ++i) {
        std::uint16_t word = 0;
        // Layer word i comes from bytes offset+2i and offset+2i+1, copied with memcpy rather than
        // read through a cast pointer.
        std::memcpy(&word, layers + KS_DBLAY_SEARCH_OFFSET + 2 * i, sizeof word);
        mask.layer_bits[i] = word;
    }
    mask.extra[0] = 255;
    mask.extra[1] = 255;
    KsSET_SERCHMASK(&mask);
}

// Freeing zeroes the handle, so the later calls from ApplyMirror, abandon and CmdMain find 0 and
// return at once.
void ReleaseSelection() {
    if (g_state.selection == 0) return;
    KsDSP_HILIGHT_MOFF(g_state.selection);
    KsMARK_FREE(g_state.selection);
    g_state.selection = 0;
}

void ApplyMirror(const KsPoint& p1, const KsPoint& p2) {
    {
        // The inner braces end the wait cursor once the reflection is done, before the selection
        // is released.
        WaitCursor wait;
        MirrorTargets(p1, p2, g_state.selection);
    }
    ReleaseSelection();
}

// Runs after every event, including ignored ones, so the prompt and the event mask always match
// the current step.
void ShowStep(KsEvent& ev, std::int32_t step) {
    switch (step) {
        case kStepLine:
            VwDspMessage(kMsgPickLine);
            ev.mask = kMaskLine;
            break;
        case kStepStart:
            VwDspMessage(kMsgStartPoint);
            ev.mask = kMaskStart;
            break;
        default:
            VwDspMessage(kMsgEndPoint);
            ev.mask = kMaskEnd;
            break;
    }
}

// Draws a temporary line from the stored axis start to the cursor. The line is made from (0,0) and
// its first point is then overwritten with axis_start.
std::int32_t RubberBandProc(KsPoint cursor, std::uint32_t /*extra*/) {
    KsElement band = KsTempLine(0, 0, cursor.x, cursor.y);
    KsSet(band, ksf::line_p1, g_state.axis_start);
    KsRUB_ELEM(&band);
    KsRUB_DSPALL(0);
    return 1;
}

// CmdMain ignores the return value; only the mode it sets matters.
std::int32_t SelectTargets() {
    KsSerchMask mask{};
    mask.kind = 11;
    mask.type_bits = 0x7fff;
    mask.select_bits = 0x1ff;
    mask.select_bits2 = 7;  // as for every other search: admit everything
    mask.block_bits = 0xffff;
    for (auto& w : mask.layer_bits) w = 0xffff;
    mask.extra[0] = 255;
    mask.extra[1] = 255;
    KsSET_SERCHMASK(&mask);

    // A selection the host already holds is taken over and highlighted. The selection box is asked
    // only when there is none.
    g_state.selection = KsGET_SYSTEMMARK();
    if (g_state.selection != 0) {
        KsDSP_HILIGHT_MON(g_state.selection);
    } else {
        std::int32_t unused = 0;
        g_state.selection = KsSEL_PBOX2(mask, &g_state.frame_mode, &unused);
    }
    // Neither source gave elements, so the command ends.
    if (g_state.selection == 0) {
        g_state.mode = kEnd;
        return 0;
    }
    g_state.mode = kAxis;
    return 1;
}

std::int32_t InputAxis() {
    SetAxisSearchMask();
    // The event is static and cleared on every call. Its rubber-band callback goes through
    // KsLowProcAddr.
    static KsEvent ev;
    std::memset(&ev, 0, sizeof ev);
    ev.mask = kMaskLine;
    ev.rubber_proc = KsLowProcAddr(&RubberBandProc);

    // The lock taken here is undone by KsUNLOCK_DB at the next pass of CmdMain's loop or at its
    // exit.
    KsLOCK_DB();
    VwDspMessage(kMsgPickLine);
    std::int32_t step = kStepLine;

    char title[256] = {};
    VwGetCmdMessage(KsModule().module, kMsgTitle, title, sizeof title);
    char labels[256] = {};
    VwGetCmdMessage(KsModule().module, kMsgAxisButton, labels, sizeof labels);
    // Every return path below deletes this box, either through abandon or just before ApplyMirror.
    const std::uint32_t pbox = KsMAKE_PBOX(title);
    KsMK_PBOX_RBTN(pbox, kAxisButtonId, labels, 0, 0, 16, 1, 2);
    KsINIT_PBOX(pbox, 255, 50);

    // Leaves axis input without reflecting anything.
    auto abandon = [&](std::int32_t next_mode) {
        ReleaseSelection();
        KsDEL_PBOX(pbox);
        g_state.mode = next_mode;
    };

    // The loop ends only through the returns below. It returns 0 only for KSEV_END.
    for (;;) {
        const std::uint32_t code = static_cast<std::uint32_t>(KsGET_EVENT(&ev));
        switch (code) {
            case KSEV_END:
                abandon(kEnd);
                return 0;
            case KSEV_BACK:
                if (step == kStepEnd) {
                    step = kStepStart;
                    break;
                }
                abandon(kSelect);
                return 1;
            case KSEV_CANCEL:
            case KSEV_ABORT:
                abandon(kSelect);
                return 1;
            case KSEV_POINT:
                // In kStepLine a point falls through to break and is ignored.
                if (step == kStepStart) {
                    g_state.axis_start = ev.point;
                    step = kStepEnd;
                } else if (step == kStepEnd) {
                    g_state.axis_end = ev.point;
                    KsDEL_PBOX(pbox);
                    ApplyMirror(g_state.axis_start, g_state.axis_end);
                    g_state.mode = kSelect;
                    return 1;
                }
                break;
            case KSEV_ELEMENT: {
                // An element pick counts only in the line step.
                if (step != kStepLine || ev.element == 0) break;
                KsElement line = KsZeroElement();
                // Only a line element gives an axis; anything else is ignored.
                if (KsGET_ELEMENT(ev.element, 0, &line) == 0 || line.type != KS_LINE) break;
                const KsPoint a = KsGet(line, ksf::line_p1);
                const KsPoint b = KsGet(line, ksf::line_p2);
                KsDEL_PBOX(pbox);
                // The line's end points are used with z set to 0.
                ApplyMirror(KsPoint{a.x, a.y, 0}, KsPoint{b.x, b.y, 0});
                g_state.mode = kSelect;
                return 1;
            }
            case KSEV_PBOX:
                if (ev.pbox_id == kAxisButtonId) {
                    // Value 0 selects the line step and any other value selects two-point input.
                    // Choosing two-point input while in kStepEnd drops the start point already
                    // taken.
                    const std::int32_t value = static_cast<std::int32_t>(ev.pbox_value);
                    KsSET_PBOX_RBTN(pbox, kAxisButtonId, value);
                    step = value == 0 ? kStepLine : kStepStart;
                }
                break;
            case KSEV_LAYER:
                SetAxisSearchMask();
                break;
            case KSEV_SAVEPARA:
                CmdParaStore(kParam, g_state.frame_mode);
                break;
            default:
                break;
        }
        ShowStep(ev, step);
    }
}

}  // namespace

// Sets the calculation tolerances from EPS and the angle EPS before any reflection runs.
void CmdMain() {
    g_state = MirrorState{};
    g_state.frame_mode = CmdParaLoad(kParam);

    double tolerances[2] = {0, 0};
    KsGetEPS(&tolerances[0]);
    KsGetEPSANGLE(&tolerances[1]);
    KsCAL_INIT(tolerances);

    do {
        // Releases the lock that InputAxis took on its previous pass.
        KsUNLOCK_DB();
        if (g_state.mode == kSelect)
            SelectTargets();
        else if (g_state.mode == kAxis)
            InputAxis();
    } while (g_state.mode != kEnd);

    KsUNLOCK_DB();
    // Frees a selection still held when the loop ends.
    ReleaseSelection();
    if (KsCmdParaSave() == 1) CmdParaStore(kParam, g_state.frame_mode);
}
