// TESSIL, the cut-erase command: modes, prompts, right-click menu and property box, the
// input state machine, the temporary outline and the hand-over to the commit.
#include <array>
#include <cstring>

#include "commit.h"
#include "framework/host_interface.h"
#include "framework/lowmem.h"
#include "framework/plugin.h"
#include "host_drawing.h"
#include "trace.h"

namespace tessil {
namespace {

// String ids of the command's table.
enum TextId : std::int32_t {
    // These are the ids for VwDspMessage prompts and for CmdText, which fetches the menu labels,
    // the box labels and the confirmation text; kTextParameterKey is the key id inside kParameter.
    kTextFirstPoint = 1,
    kTextSecondCorner = 2,
    kTextPickElement = 3,
    kTextSecondPoint = 4,
    kTextFurtherPoint = 5,
    kTextLastPoint = 6,
    kTextConfirm = 7,
    kTextMenuRectangle = 8,
    kTextMenuTrace = 9,
    kTextMenuPoints = 10,
    kTextBoxLabels = 11,
    kTextParameterKey = 12,
};

// The mode values are also the radio-button values of the mode box and the value loaded and saved
// through kParameter.
enum Mode : int { kModeRectangle = 0, kModeTrace = 1, kModePoints = 2 };

constexpr int kMaxPoints = 100;
// A step value outside 0 to 100 that marks the outline as closed; OnPoint commits on seeing it,
// and FinishRegion sets the step back to 0, so ShowPrompt never meets it.
constexpr int kStepComplete = 1000;
constexpr std::uint32_t kEventMask = 0xA212;  // layer, box, point, rubber band, ESC
constexpr std::int32_t kModeGroupId = 11;
constexpr std::int32_t kMenuRectangle = 101;
constexpr std::int32_t kMenuTrace = 102;
constexpr std::int32_t kMenuPoints = 103;

// "この方向でよろしいですか？" (is this direction right?), Shift-JIS.
constexpr const char kDirectionQuestion[] =
    "\x82\xb1\x82\xcc\x95\xfb\x8c\xfc\x82\xc5\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48";

const KsCmdParam kParameter{"Tessil", kTextParameterKey, 0};

// Shared state of one run, reset in CmdMain. input_step counts the points taken: 0 or 1 in
// rectangle mode, only 0 in trace mode, and 0 to 100 in points mode.
struct CommandState {
    int cut_mode = kModeRectangle;
    int input_step = 0;
    std::array<KsPoint, kMaxPoints + 1> points{};  // index 100: the closing copy of the first point
    // outline_mark holds the temporary outline elements handed to the commit; trace_mark holds the
    // drawing elements picked by a trace, which are redrawn before the mark is freed.
    Handle outline_mark = 0;
    Handle trace_mark = 0;
    int trace_count = 0;
    std::uint32_t mode_box = 0;
};

// RubberBandProc, called by the host with only a cursor, reads the mode, step and points from
// here.
CommandState g_state;
KsEvent g_event;

struct Text {
    std::array<char, 256> buf{};
    const char* c_str() const { return buf.data(); }
};

Text CmdText(std::int32_t id) {
    Text t;
    VwGetCmdMessage(KsModule().module, id, t.buf.data(), static_cast<std::int32_t>(t.buf.size()));
    // The last byte is forced to NUL so that a message filling the whole buffer is still
    // terminated.
    t.buf.back() = '\0';
    return t;
}

// Zeroing the handle turns a second call into a no-op, so ResetInput, FinishRegion and TearDown
// can call it on marks that were never made.
void FreeMark(Handle& mark) {
    if (mark != 0) KsMARK_FREE(mark);
    mark = 0;
}

void ClearPoints() { g_state.points.fill(KsPoint{}); }

void RedrawTraced() {
    if (g_state.trace_count > 0) KsDSP_MARKCOL(g_state.trace_mark, -1);
}

// Drops the temporary outline and the trace and returns to step 0 but keeps the points;
// OnModeChoice clears them afterwards, while cancel and abort leave them to be overwritten.
void ResetInput() {
    VwTempDispCol(0);
    VwTempDelAll();
    RedrawTraced();
    FreeMark(g_state.trace_mark);
    FreeMark(g_state.outline_mark);
    g_state.trace_count = 0;
    g_state.input_step = 0;
}

// outline_mark must exist already; a temporary element the host refuses (handle 0) is neither
// drawn nor marked.
void AddOutlineLine(KsPoint from, KsPoint to) {
    const KsElement line = KsTempLine(from.x, from.y, to.x, to.y);
    const Handle t = VwTempAddElement(&line);
    if (t == 0) return;
    VwTempDispOne(t, 3);
    KsSET_MARKINDEX(g_state.outline_mark, t);
}

// The four sides from corner (x0, y0) to corner (x1, y1), in drawing order.
std::array<KsElement, 4> RectangleSides(KsPoint c0, KsPoint c1) {
    return {KsTempLine(c0.x, c0.y, c1.x, c0.y), KsTempLine(c1.x, c0.y, c1.x, c1.y),
            KsTempLine(c1.x, c1.y, c0.x, c1.y), KsTempLine(c0.x, c1.y, c0.x, c0.y)};
}

void AddOutlineSegment(int i, KsPoint p) {
    // In rectangle mode the second corner rebuilds the outline mark from scratch with all four
    // sides. In points mode the segment from point i - 1 to point i is added, so the caller must
    // store points[i] first. Trace mode and i = 0 add nothing.
    if (g_state.cut_mode == kModeRectangle && i == 1) {
        g_state.points[1] = p;
        FreeMark(g_state.outline_mark);
        g_state.outline_mark = VwTempMakeMark();
        for (const KsElement& side : RectangleSides(g_state.points[0], p)) {
            const Handle t = VwTempAddElement(&side);
            if (t == 0) continue;
            VwTempDispOne(t, 3);
            KsSET_MARKINDEX(g_state.outline_mark, t);
        }
        return;
    }
    if (g_state.cut_mode == kModePoints && i >= 1)
        AddOutlineLine(g_state.points[static_cast<std::size_t>(i - 1)], g_state.points[static_cast<std::size_t>(i)]);
}

void ShowPrompt() {
    const int mode = g_state.cut_mode;
    const int step = g_state.input_step;
    // The database is unlocked while waiting for the first input of each mode and locked once a
    // point is in. At step 100 in points mode both prompts show, because only the closing point is
    // accepted then.
    if (mode == kModeRectangle && step == 0) {
        KsUNLOCK_DB();
        VwDspMessage(kTextFirstPoint);
    } else if (mode == kModeRectangle && step == 1) {
        KsLOCK_DB();
        VwDspMessage(kTextSecondCorner);
    } else if (mode == kModeTrace && step == 0) {
        KsUNLOCK_DB();
        VwDspMessage(kTextPickElement);
    } else if (mode == kModePoints && step == 0) {
        KsUNLOCK_DB();
        VwDspMessage(kTextFirstPoint);
    } else if (mode == kModePoints && step == 1) {
        KsLOCK_DB();
        VwDspMessage(kTextSecondPoint);
    } else if (mode == kModePoints && step >= 2 && step < kMaxPoints) {
        KsLOCK_DB();
        VwDspMessage(kTextFurtherPoint);
    } else if (mode == kModePoints && step == kMaxPoints) {
        KsLOCK_DB();
        VwDspMessage(kTextFurtherPoint);
        VwDspMessage(kTextLastPoint);
    }
}

void FinishRegion() {
    // The commit changes the drawing: under the lock in every mode (a trace is taken
    // at step 0, where the lock is not held). The next prompt releases it.
    KsLOCK_DB();
    CommitOptions options;
    const Text confirm = CmdText(kTextConfirm);
    options.confirm_text = confirm.c_str();
    // CommitRegion clears the temporary display itself when it returns 1; on 0 (nothing found, or
    // the question declined) it is cleared here, so both paths leave no outline on screen.
    if (CommitRegion(g_state.outline_mark, options) == 0) {
        VwTempDispCol(0);
        VwTempDelAll();
    }
    // State is reset the same way whether or not anything was cut.
    RedrawTraced();
    FreeMark(g_state.trace_mark);
    FreeMark(g_state.outline_mark);
    g_state.trace_count = 0;
    ClearPoints();
    g_state.input_step = 0;
}

void OnPolygonPoint(KsPoint p) {
    int& step = g_state.input_step;
    const double aperture = KsGetCursorArea();
    double d = 0;
    KsCAL2DPP(g_state.points[0], p, &d);
    // A point within the cursor aperture of the first point closes the outline. With aperture 2
    // and first point (0, 0), a click at (1, 1) lies 1.41 away and closes it, and its slot takes
    // an exact copy of the first point.
    if (d <= aperture) {
        g_state.points[static_cast<std::size_t>(step)] = g_state.points[0];
        AddOutlineSegment(step, g_state.points[0]);
        step = kStepComplete;
    } else if (step < kMaxPoints) {
        g_state.points[static_cast<std::size_t>(step)] = p;
        AddOutlineSegment(step, p);
        ++step;
    }
}

void OnPoint(KsPoint p) {
    p.aux = 0;
    const int mode = g_state.cut_mode;
    int& step = g_state.input_step;
    // In rectangle mode the first click stores a corner and the second completes the outline at
    // once. A trace that finds nothing (count 0) leaves the step at 0, so another element can be
    // picked.
    if (mode == kModeRectangle && step == 0) {
        g_state.points[0] = p;
        step = 1;
    } else if (mode == kModeRectangle && step == 1) {
        AddOutlineSegment(1, p);
        step = kStepComplete;
    } else if (mode == kModeTrace && step == 0) {
        FreeMark(g_state.trace_mark);
        FreeMark(g_state.outline_mark);
        g_state.outline_mark = VwTempMakeMark();
        g_state.trace_mark = KsMARK_MAKE();
        // TraceRegion works on two fresh marks through HostTraceDrawing and returns the count that
        // decides completion.
        HostTraceDrawing drawing(g_state.outline_mark, g_state.trace_mark);
        // The pick question reuses the text id of the commit's confirmation.
        const Text pick_question = CmdText(kTextConfirm);
        g_state.trace_count = TraceRegion(drawing, p, TraceTexts{pick_question.c_str(), kDirectionQuestion});
        if (g_state.trace_count > 0) step = kStepComplete;
    } else if (mode == kModePoints && step == 0) {
        FreeMark(g_state.outline_mark);
        g_state.outline_mark = VwTempMakeMark();
        g_state.points[0] = p;
        step = 1;
    } else if (mode == kModePoints && step >= 1 && step <= kMaxPoints) {
        OnPolygonPoint(p);
    }
    // A closed outline is committed within the same point event.
    if (step == kStepComplete) FinishRegion();
}

// ESC: one step back; false at the first step (the command ends).
bool OnBack() {
    int& step = g_state.input_step;
    if (step == 0) return false;
    if (g_state.cut_mode == kModeRectangle && step == 1) {
        ClearPoints();
        step = 0;
    } else if (g_state.cut_mode == kModePoints && step == 1) {
        step = 0;
    } else if (g_state.cut_mode == kModePoints && step >= 2) {
        // In points mode, step 4 (points 0 to 3 in) goes back to 3: the outline is erased and
        // rebuilt as segments 0-1 and 1-2, and point 3 stays in the array until it is overwritten.
        // Step 1 goes back to 0, leaving point 0 to be replaced by the next click.
        VwTempDispCol(0);
        VwTempDelAll();
        FreeMark(g_state.trace_mark);
        FreeMark(g_state.outline_mark);
        --step;
        g_state.outline_mark = VwTempMakeMark();
        for (int i = 1; i <= step - 1; ++i)
            AddOutlineLine(g_state.points[static_cast<std::size_t>(i - 1)], g_state.points[static_cast<std::size_t>(i)]);
    }
    return true;
}

void OnModeChoice(std::int32_t value, std::int32_t id) {
    // A menu id picks its own mode whatever the value is; a box event with the group id uses its
    // value as sent; any other id is ignored. The box is set to match either way, and the input
    // restarts even when the value is out of range.
    if (id == kMenuRectangle) value = kModeRectangle;
    else if (id == kMenuTrace) value = kModeTrace;
    else if (id == kMenuPoints) value = kModePoints;
    else if (id != kModeGroupId) return;
    KsSET_PBOX_RBTN(g_state.mode_box, kModeGroupId, value);
    if (value >= kModeRectangle && value <= kModePoints) g_state.cut_mode = value;
    ResetInput();
    ClearPoints();
}

void ApplyLayerMask() {
    // This is the same CommandSearchMask(3) mask that CommitRegion sets before its search.
    const KsSerchMask mask = CommandSearchMask(3);
    KsSET_SERCHMASK(&mask);
}

std::int32_t RubberBandProc(KsPoint cursor, std::uint32_t /*extra*/) {
    // Called by the host with the cursor position, it draws the four rectangle sides from the
    // first corner, or a line from the last stored point (index step - 1) to the cursor, then
    // shows them.
    const int mode = g_state.cut_mode;
    const int step = g_state.input_step;
    if (mode == kModeRectangle && step == 1) {
        for (const KsElement& side : RectangleSides(g_state.points[0], cursor)) KsRUB_ADDELEM(0, &side);
    } else if (mode == kModePoints && step >= 1 && step <= kMaxPoints) {
        const KsPoint last = g_state.points[static_cast<std::size_t>(step - 1)];
        const KsElement line = KsTempLine(last.x, last.y, cursor.x, cursor.y);
        KsRUB_ADDELEM(0, &line);
    }
    KsRUB_DSPALL(0);
    return 1;
}

void SetUpMenuAndBox() {
    KsRMENU_INIT();
    KsRMENU_SETMSK(1);
    KsRMENU_ADDSTRING(kMenuRectangle, CmdText(kTextMenuRectangle).c_str());
    KsRMENU_ADDSTRING(kMenuTrace, CmdText(kTextMenuTrace).c_str());
    KsRMENU_ADDSTRING(kMenuPoints, CmdText(kTextMenuPoints).c_str());
    KsRMENU_SEPARATOR();
    KsRMENU_MODE_ON();
    g_state.mode_box = KsMAKE_PBOX("VOQ PBOX");
    KsMK_PBOX_RBTN(g_state.mode_box, kModeGroupId, CmdText(kTextBoxLabels).c_str(), 0, 0, 16, 1, 3);
    KsINIT_PBOX(g_state.mode_box, 255, 50);
    // The mode box starts on the mode loaded from the saved parameter.
    KsSET_PBOX_RBTN(g_state.mode_box, kModeGroupId, g_state.cut_mode);
}

void EventLoop() {
    std::memset(&g_event, 0, sizeof g_event);
    g_event.mask = kEventMask;
    g_event.word1 = 15;
    g_event.rubber_proc = KsLowProcAddr(&RubberBandProc);
    ShowPrompt();
    for (;;) {
        const auto code = static_cast<std::uint32_t>(KsGET_EVENT(&g_event));
        switch (code) {
        case KSEV_END: return;
        case KSEV_BACK:
            // ESC at step 0 ends the command like END; cancel and abort only restart the input.
            if (!OnBack()) return;
            break;
        case KSEV_CANCEL:
        case KSEV_ABORT: ResetInput(); break;
        case KSEV_POINT: OnPoint(g_event.point); break;
        case KSEV_PBOX:
            OnModeChoice(static_cast<std::int32_t>(g_event.pbox_value), static_cast<std::int32_t>(g_event.pbox_id));
            break;
        case KSEV_LAYER: ApplyLayerMask(); break;
        case KSEV_SAVEPARA: CmdParaStore(kParameter, g_state.cut_mode); break;
        default: break;
        }
        // The mask is restored after every event, and the prompt is shown again for the new mode
        // and step.
        g_event.mask = kEventMask;
        ShowPrompt();
    }
}

// Undoes CmdMain's setup: it clears and destroys the temporary database, redraws any traced
// elements, saves the mode when the host asks, deletes the box, and unlocks the database, which a
// prompt may have left locked.
void TearDown() {
    VwTempDispCol(0);
    VwTempDelAll();
    VwTempDBDestroy();
    if (g_state.trace_mark != 0) {
        RedrawTraced();
        FreeMark(g_state.trace_mark);
    }
    if (KsCmdParaSave() == 1) CmdParaStore(kParameter, g_state.cut_mode);
    FreeMark(g_state.outline_mark);
    KsDEL_PBOX(g_state.mode_box);
    g_state.mode_box = 0;
    KsUNLOCK_DB();
}

}  // namespace
}  // namespace tessil

void CmdMain() {
    using namespace tessil;
    std::array<double, 2> tolerance{};
    // The calculation tolerances come from the host's distance and angle epsilons.
    KsGetEPS(&tolerance[0]);
    KsGetEPSANGLE(&tolerance[1]);
    KsCAL_INIT(tolerance.data());
    g_state = CommandState{};
    g_state.cut_mode = CmdParaLoad(kParameter);
    // The temporary database must exist before any VwTempMakeMark in the loop; TearDown destroys
    // it.
    VwTempDBCreate();
    g_state.trace_count = 0;
    g_state.input_step = 0;
    SetUpMenuAndBox();
    EventLoop();
    TearDown();
}
