/*
 * Defines the export's settings dialogs as templates built once: a main dialog and its colour,
 * line-type and line-end sub-dialogs. Their procedures move values between the controls and the
 * shared state from Settings(): OK writes into the working copy, while Save writes into the stored
 * copy and then stores it. The colour and line-type Default buttons fill a scratch copy and only
 * show its values. The main dialog opens the three sub-dialogs from its buttons, and its init sets
 * the product label two of them display. Number formatting for the edit fields and a Shift-JIS
 * full-width to single-byte conversion are here too.
 */
#include "settings/dialogs.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cmd_text.h"
#include "framework/host_interface.h"
#include "host_calls.h"
#include "ui_calls.h"
#include "win32/codepage.h"

namespace quarnex {

using ks::ui::forms::Control;
using ks::ui::forms::Form;
using ks::ui::forms::FormProc;
using ks::ui::forms::IDCANCEL;
using ks::ui::forms::IDOK;
using ks::ui::forms::Kind;
using ks::ui::forms::Notify;
using ks::ui::forms::Template;
using ks::ui::forms::TemplateBuilder;
using ui::Sjis;

namespace {

// ---------------------------------------------------------------------------------
// Templates


constexpr int S = ks::ui::forms::IDC_STATIC;

// Laid out in dialog units; group_start marks the first radio of each set, so the group choice and
// the dimension choice act as two separate radio groups, and the ｸﾞﾙｰﾌﾟ radio is built disabled.
Template MakeMain() {
    TemplateBuilder b("DIALOGBOX_2", "設定", 30, 2, 255, 134, "ＭＳ Ｐゴシック", 11);
    b.Add(1073, Kind::GroupBox, 7, 7, 58, 43, "色");
    b.Add(dlg::kColorButton, Kind::Button, 16, 24, 44, 17, "設定");
    b.Add(1074, Kind::GroupBox, 7, 55, 58, 43, "線種");
    b.Add(dlg::kLineTypeButton, Kind::Button, 16, 72, 44, 17, "設定");
    b.Add(1076, Kind::GroupBox, 70, 7, 58, 43, "線端種");
    b.Add(dlg::kLineEndButton, Kind::Button, 79, 24, 44, 17, "設定");
    b.Add(1077, Kind::GroupBox, 137, 7, 55, 100, "グループ");
    b.Add(dlg::kGroupExplode, Kind::Radio, 146, 28, 40, 10, "分解").group_start = true;
    b.Add(dlg::kGroupBlock, Kind::Radio, 146, 55, 35, 10, "ﾌﾞﾛｯｸ");
    b.Add(dlg::kGroupGroup, Kind::Radio, 146, 86, 35, 9, "ｸﾞﾙｰﾌﾟ").disabled = true;
    b.Add(1078, Kind::GroupBox, 195, 7, 53, 100, "寸法");
    b.Add(dlg::kDimSingle, Kind::Radio, 198, 26, 43, 10, "個別要素").group_start = true;
    b.Add(dlg::kDimFigure, Kind::Radio, 198, 54, 45, 10, "寸法図形");
    b.Add(dlg::kMainDefault, Kind::Button, 107, 112, 45, 14, "ﾃﾞﾌｫﾙﾄ").group_start = true;
    b.Add(IDOK, Kind::Button, 158, 112, 45, 14, "OK").default_button = true;
    b.Add(IDCANCEL, Kind::Button, 204, 112, 45, 14, "ｷｬﾝｾﾙ");
    return b.t;
}

Template MakeColor() {
    // One row per host colour 1 to 15, 13 units apart from y = 23: a number label shifted left for
    // two digits, a colour swatch and an editable combo; row 0 has no controls, and the procedure
    // addresses row i as kFirstCombo + i and kFirstSwatch + i.
    TemplateBuilder b("DIALOGBOX21", "色の設定", 2, 2, 230, 227, "ＭＳ Ｐゴシック", 9);
    b.Add(S, Kind::Static, 10, 9, 18, 8, "No.");
    b.Add(dlg::kProductLabel, Kind::Static, 34, 9, 50, 8, "ORVEL");
    b.Add(S, Kind::Static, 94, 9, 30, 8, "DWG");
    for (int i = 1; i <= 15; ++i) {
        const int y = 23 + 13 * (i - 1);
        char number[4];
        std::snprintf(number, sizeof number, "%d", i);
        b.Add(S, Kind::Static, i < 10 ? 11 : 9, y + 2, 12, 8, number);
        b.Add(dlg::kFirstSwatch + i, Kind::Swatch, 30, y, 50, 11);
        b.Add(dlg::kFirstCombo + i, Kind::DropCombo, 93, y, 61, 87);
    }
    b.Add(IDOK, Kind::Button, 169, 21, 50, 14, "OK").default_button = true;
    b.Add(IDCANCEL, Kind::Button, 169, 48, 50, 14, "ｷｬﾝｾﾙ");
    b.Add(dlg::kSave, Kind::Button, 169, 167, 50, 14, "保存");
    b.Add(dlg::kDefault, Kind::Button, 169, 193, 50, 13, "ﾃﾞﾌｫﾙﾄ");
    return b.t;
}

// Host line-type names in host numbering from 0; they are the template's labels, and the procedure
// replaces them at init with texts 4044 onwards.
const char* const kHostLineNames[kHostLineTypes] = {"実線",   "細破線", "中破線",  "長破線",    "疎破線",
                                                    "1点鎖線", "長1鎖線", "2点鎖線", "長2点鎖線"};

// Rows 0 to kHostLineTypes − 1, 14 units apart from y = 25, each with its number, the host name
// and a drop list of DWG line types; unlike the colour combos these lists take no typed text.
Template MakeLineType() {
    TemplateBuilder b("DIALOGBOX22", "線種の設定", 2, 2, 227, 164, "ＭＳ Ｐゴシック", 9);
    b.Add(S, Kind::Static, 10, 9, 18, 8, "No.");
    b.Add(dlg::kProductLabel, Kind::Static, 30, 9, 50, 8, "ORVEL");
    b.Add(S, Kind::Static, 89, 9, 30, 8, "DWG");
    for (int n = 0; n < kHostLineTypes; ++n) {
        const int y = 25 + 14 * n;
        char number[4];
        std::snprintf(number, sizeof number, "%d", n);
        b.Add(S, Kind::Static, 11, y + 2, 12, 8, number);
        b.Add(dlg::kFirstLineLabel + n, Kind::Static, 30, y + 2, 55, 8, kHostLineNames[n]);
        b.Add(dlg::kFirstCombo + n, Kind::DropList, 89, y, 63, 120);
    }
    b.Add(IDOK, Kind::Button, 165, 21, 50, 14, "OK").default_button = true;
    b.Add(IDCANCEL, Kind::Button, 165, 45, 50, 14, "ｷｬﾝｾﾙ");
    b.Add(dlg::kSave, Kind::Button, 165, 115, 50, 14, "保存");
    b.Add(dlg::kDefault, Kind::Button, 165, 140, 50, 14, "既定値");
    return b.t;
}

Template MakeLineEnd() {
    // Two label/edit pairs whose labels are set by line-end type at run time; the first pair is
    // hidden for type 1.
    TemplateBuilder b("DIALOGBOX24", "線端種設定", 5, 5, 174, 130, "ＭＳ 明朝", 11);
    b.Add(dlg::kTypeLabel, Kind::Static, 17, 10, 55, 9, "線端種");
    b.Add(dlg::kFirstCombo, Kind::DropList, 78, 7, 80, 62);
    b.Add(dlg::kLabel1, Kind::Static, 17, 30, 55, 9, "矢印長さ");
    b.Add(dlg::kEdit1, Kind::Edit, 78, 28, 81, 13);
    b.Add(dlg::kLabel2, Kind::Static, 17, 52, 55, 9, "矢印角度");
    b.Add(dlg::kEdit2, Kind::Edit, 78, 50, 81, 15);
    b.Add(dlg::kSave, Kind::Button, 17, 80, 50, 14, "保存");
    b.Add(dlg::kDefault, Kind::Button, 17, 103, 50, 14, "既定値");
    b.Add(IDOK, Kind::Button, 94, 80, 50, 14, "OK").default_button = true;
    b.Add(IDCANCEL, Kind::Button, 94, 102, 50, 14, "ｷｬﾝｾﾙ");
    return b.t;
}

// ---------------------------------------------------------------------------------
// Texts

std::string Text(int id) { return CmdText(id).text; }

// Each pair is (control id, command-text id).
void SetTexts(Form& f, std::initializer_list<std::pair<int, int>> control_text) {
    for (const auto& [control, id] : control_text) f.SetText(control, Text(id));
}

// Set when the main dialog initialises, before its buttons can open the colour and line-type
// dialogs that show it.
std::string g_product_label;

// ---------------------------------------------------------------------------------
// Main dialog

class MainSettingsProc : public FormProc {
public:
    void OnInit(Form& f) override {
        f.SetCaption(Text(4001));
        SetTexts(f, {{1073, 4005}, {dlg::kColorButton, 4001}, {1074, 4006}, {dlg::kLineTypeButton, 4001},
                     {1076, 4008}, {dlg::kLineEndButton, 4001}, {1077, 4012}, {dlg::kGroupExplode, 4009},
                     {dlg::kGroupBlock, 4010}, {dlg::kGroupGroup, 4011}, {1078, 4015}, {dlg::kDimSingle, 4013},
                     {dlg::kDimFigure, 4014}, {dlg::kMainDefault, 4016}, {IDOK, 4003}, {IDCANCEL, 4004}});
        const ExportSettings& w = Settings().working;
        // Modes are 1-based and pick consecutive radio ids, so GroupOutputMode 1 checks
        // kGroupExplode; a value out of range leaves that set unchecked.
        if (w.GroupOutputMode >= 1 && w.GroupOutputMode <= 3) f.CheckRadio(dlg::kGroupExplode + w.GroupOutputMode - 1);
        if (w.DimensionOutputMode >= 1 && w.DimensionOutputMode <= 2)
            f.CheckRadio(dlg::kDimSingle + w.DimensionOutputMode - 1);
        g_product_label = ProductLabel();
    }

    bool OnCommand(Form& f, int id, Notify code) override {
        if (code != Notify::Clicked) return false;
        SettingsState& s = Settings();
        switch (id) {
            case dlg::kColorButton: RunColorDialog(); return true;
            case dlg::kLineTypeButton: RunLineTypeDialog(); return true;
            case dlg::kLineEndButton: RunLineEndDialog(); return true;
            case dlg::kGroupExplode:
            case dlg::kGroupBlock:
            case dlg::kGroupGroup:
                // A radio click writes the working and the stored copy at once; OK afterwards
                // calls StoreSettings.
                s.working.GroupOutputMode = s.stored.GroupOutputMode = id - dlg::kGroupExplode + 1;
                f.CheckRadio(id);
                return true;
            case dlg::kDimSingle:
            case dlg::kDimFigure:
                s.working.DimensionOutputMode = s.stored.DimensionOutputMode = id - dlg::kDimSingle + 1;
                f.CheckRadio(id);
                return true;
            case dlg::kMainDefault:
                // Both copies are reset with kGroupAll, including the values the sub-dialogs edit;
                // the radios are set to kGroupBlock and kDimFigure directly, not read back from
                // the reset copies.
                DefaultSettings(s.working, kGroupAll);
                DefaultSettings(s.stored, kGroupAll);
                f.CheckRadio(dlg::kGroupBlock);
                f.CheckRadio(dlg::kDimFigure);
                return true;
            case IDOK:
                StoreSettings();
                f.EndDialog(1);
                return true;
            case IDCANCEL:
                f.EndDialog(1);  // what was chosen stays in both copies
                return true;
            default: return false;
        }
    }
};

// ---------------------------------------------------------------------------------
// Colour dialog

class ColorDialogProc : public FormProc {
public:
    void OnInit(Form& f) override {
        const ExportSettings& w = Settings().working;
        // sel_ holds the combo selections by row; backup_ keeps the values at opening for Cancel.
        std::memcpy(sel_, w.ColorMap, sizeof sel_);
        std::memcpy(backup_, w.ColorMap, sizeof backup_);
        f.SetCaption(Text(4042));
        SetTexts(f, {{dlg::kSave, 4018}, {dlg::kDefault, 4041}, {IDOK, 4003}, {IDCANCEL, 4004}});
        for (int i = 1; i < kHostColors; ++i) {
            const int box = dlg::kFirstCombo + i;
            f.ResetContent(box);
            // Each combo lists 0 to 255 in order, so a list position equals the DWG colour number
            // and Select and Selection use the value directly.
            for (int v = 0; v < 256; ++v) f.AddItem(box, std::to_string(v));
        }
        f.SetText(dlg::kProductLabel, g_product_label);
        const std::uint32_t* colours = KsGetSysColor();
        for (int i = 1; i < kHostColors; ++i)
            f.SetSwatch(dlg::kFirstSwatch + i, colours != nullptr ? colours[i] & 0xFFFFFFu : 0);
        Refresh(f);
    }

    bool OnCommand(Form& f, int id, Notify code) override {
        // A list pick only updates sel_, and row 0 is outside the range; settings change only on
        // OK or Save, which read the rows through Check.
        if (id > dlg::kFirstCombo && id < dlg::kFirstCombo + kHostColors && code == Notify::SelChange) {
            sel_[id - dlg::kFirstCombo] = f.Selection(id);
            return true;
        }
        if (code != Notify::Clicked) return false;
        SettingsState& s = Settings();
        switch (id) {
            case IDOK: {
                std::int32_t v[kHostColors];
                // A failed check has already named the bad row and kept the dialog open, so
                // nothing is written; ColorMap[0] is never written here.
                if (!Check(f, v)) return true;
                for (int i = 1; i < kHostColors; ++i) s.working.ColorMap[i] = v[i];
                f.EndDialog(1);
                return true;
            }
            case dlg::kSave: {
                std::int32_t v[kHostColors];
                if (!Check(f, v)) return true;
                for (int i = 1; i < kHostColors; ++i) s.stored.ColorMap[i] = v[i];
                StoreSettings();
                return true;
            }
            case dlg::kDefault:
                // Defaults go into the scratch copy and only to the controls; working and stored
                // keep their values until OK or Save.
                DefaultSettings(s.scratch, kGroupColors);
                std::memcpy(sel_, s.scratch.ColorMap, sizeof sel_);
                Refresh(f);
                return true;
            case IDCANCEL:
                // The selections from opening are shown again before closing; the settings
                // themselves were never changed, since only OK and Save write them.
                std::memcpy(sel_, backup_, sizeof sel_);
                Refresh(f);
                f.EndDialog(1);
                return true;
            default: return false;
        }
    }

private:
    void Refresh(Form& f) {
        for (int i = 1; i < kHostColors; ++i) f.Select(dlg::kFirstCombo + i, sel_[i]);
    }

    // Every row must hold a number from 0 to 255; the first that does not is named.
    bool Check(Form& f, std::int32_t (&v)[kHostColors]) {
        for (int i = 1; i < kHostColors; ++i) {
            std::uint32_t n = 0;
            // Message text 2021 + i names row i under the caption text 2021, so row 3 uses text
            // 2024, and focus moves to that row.
            if (!f.UnsignedValue(dlg::kFirstCombo + i, n) || n > 255) {
                ui::Message(CmdText(2021 + i).text, CmdText(2021).text, ks::ui::forms::MB_OK | ks::ui::forms::MB_ICONWARNING);
                f.SetFocus(dlg::kFirstCombo + i);
                return false;
            }
            v[i] = static_cast<std::int32_t>(n);
        }
        return true;
    }

    std::int32_t sel_[kHostColors] = {};
    std::int32_t backup_[kHostColors] = {};
};

// ---------------------------------------------------------------------------------
// Line-type dialog

const char* const kDwgLineTypes[kLineTypePatterns] = {
    "CONTINUOUS", "BORDER", "BORDER2",  "BORDERX2", "CENTER",   "CENTER2",   "CENTERX2", "DASHDOT", "DASHDOT2",
    "DASHDOTX2",  "DASHED", "DASHED2",  "DASHEDX2", "DIVIDE",   "DIVIDE2",   "DIVIDEX2", "DOT",     "DOT2",
    "DOTX2",      "HIDDEN", "HIDDEN2",  "HIDDENX2", "PHANTOM",  "PHANTOM2",  "PHANTOMX2"};

// Maps each host line type to an index into kDwgLineTypes; list positions equal those indices, and
// sel_ starts from the working copy.
class LineTypeDialogProc : public FormProc {
public:
    void OnInit(Form& f) override {
        std::memcpy(sel_, Settings().working.LineTypeMap, sizeof sel_);
        f.SetCaption(Text(4043));
        SetTexts(f, {{dlg::kSave, 4018}, {dlg::kDefault, 4019}, {IDOK, 4003}, {IDCANCEL, 4004}});
        for (int n = 0; n < kHostLineTypes; ++n) f.SetText(dlg::kFirstLineLabel + n, Text(4044 + n));
        f.SetText(dlg::kProductLabel, g_product_label);
        for (int n = 0; n < kHostLineTypes; ++n) {
            f.ResetContent(dlg::kFirstCombo + n);
            for (const char* name : kDwgLineTypes) f.AddItem(dlg::kFirstCombo + n, name);
        }
        Refresh(f);
    }

    bool OnCommand(Form& f, int id, Notify code) override {
        // Unlike the colour dialog, row 0 is a real row here, so the range starts at kFirstCombo
        // itself.
        if (id >= dlg::kFirstCombo && id < dlg::kFirstCombo + kHostLineTypes && code == Notify::SelChange) {
            sel_[id - dlg::kFirstCombo] = f.Selection(id);
            return true;
        }
        if (code != Notify::Clicked) return false;
        SettingsState& s = Settings();
        switch (id) {
            case IDOK:
                std::memcpy(s.working.LineTypeMap, sel_, sizeof sel_);
                f.EndDialog(1);
                return true;
            // Cancel just closes: sel_ is dropped with the procedure and nothing was written.
            case IDCANCEL: f.EndDialog(1); return true;
            case dlg::kSave:
                std::memcpy(s.stored.LineTypeMap, sel_, sizeof sel_);
                StoreSettings();
                return true;
            case dlg::kDefault:
                DefaultSettings(s.scratch, kGroupLineTypes);
                std::memcpy(sel_, s.scratch.LineTypeMap, sizeof sel_);
                Refresh(f);
                return true;
            default: return false;
        }
    }

private:
    void Refresh(Form& f) {
        for (int n = 0; n < kHostLineTypes; ++n) f.Select(dlg::kFirstCombo + n, sel_[n]);
    }
    std::int32_t sel_[kHostLineTypes] = {};
};

// ---------------------------------------------------------------------------------
// Line-end dialog

class LineEndDialogProc : public FormProc {
public:
    void OnInit(Form& f) override {
        const SettingsState& s = Settings();
        type_ = s.working.LineEndDialogType;
        if (type_ < 0 || type_ > 3) type_ = 0;  // a record from elsewhere: show the arrow
        arrow_length_ = s.working.ArrowLength;
        arrow_angle_ = s.working.ArrowAngle;
        dot_radius_ = s.working.DotRadius;
        // Types 2 and 3 write into the shared options while the user types, so a copy is kept for
        // Cancel to restore.
        backup_ = s.options;
        f.SetCaption(Text(4017));
        SetTexts(f, {{dlg::kSave, 4018}, {dlg::kDefault, 4019}, {IDOK, 4003}, {IDCANCEL, 4004}, {dlg::kTypeLabel, 4008}});
        const int list = dlg::kFirstCombo;
        f.ResetContent(list);
        // The list shows host texts 3004 and 3005 for types 0 and 1 and fixed texts for types 2
        // and 3, in the order of type_.
        f.AddItem(list, Text(3004));
        f.AddItem(list, Text(3005));
        f.AddItem(list, Sjis("片矢印"));
        f.AddItem(list, Sjis("上付き線"));
        f.Select(list, type_);
        ShowType(f, true);
        f.SetFocus(dlg::kEdit2);
    }

    bool OnCommand(Form& f, int id, Notify code) override {
        if (id == dlg::kFirstCombo && code == Notify::SelChange) {
            const int t = f.Selection(id);
            // Positions outside 0 to 3 are ignored, and the fields stay as they are.
            if (t >= 0 && t <= 3) {
                type_ = t;
                ShowType(f, false);
            }
            return true;
        }
        // Every change to either edit goes through Typed at once, not on OK.
        if ((id == dlg::kEdit1 || id == dlg::kEdit2) && code == Notify::EditChange) {
            Typed(f, id);
            return true;
        }
        if (code != Notify::Clicked) return false;
        SettingsState& s = Settings();
        switch (id) {
            case IDOK:
                // Writes the type and the member values to the working copy; the type 2 and 3
                // values are already in options.
                PutRecord(s.working);
                f.EndDialog(1);
                return true;
            case IDCANCEL:
                // Only the four option fields that types 2 and 3 edit are restored; the member
                // values are dropped with the procedure.
                s.options.Term9Length = backup_.Term9Length;
                s.options.Term9Angle = backup_.Term9Angle;
                s.options.Term10Length = backup_.Term10Length;
                s.options.Term10Height = backup_.Term10Height;
                f.EndDialog(1);
                return true;
            case dlg::kSave:
                PutRecord(s.stored);
                // Stores the stored copy and the option fields together, since the type 2 and 3
                // values live in the options.
                StoreSettingsAndTermOptions();
                return true;
            case dlg::kDefault: {
                // Rows follow types 0 to 3, columns the first and second edit; type 1 has no first
                // field, so only its second value, 2.0, is set, and SetEdit passes each value
                // through Typed into the current type's storage.
                static const double kDefaults[4][2] = {{4.0, 10.0}, {0.0, 2.0}, {5.0, 15.0}, {6.0, 3.0}};
                if (type_ != 1) SetEdit(f, dlg::kEdit1, kDefaults[type_][0]);
                SetEdit(f, dlg::kEdit2, kDefaults[type_][1]);
                return true;
            }
            default: return false;
        }
    }

private:
    void PutRecord(ExportSettings& r) const {
        r.LineEndDialogType = type_;
        r.ArrowLength = arrow_length_;
        r.ArrowAngle = arrow_angle_;
        r.DotRadius = dot_radius_;
    }

    // Writing a field notifies the change, as an edit control does; the handler then
    // takes the value over.
    void SetEdit(Form& f, int id, double v) {
        f.SetText(id, FormatSize(v));
        Typed(f, id);
    }

    // With at_start true, a zero arrow length, arrow angle or dot radius becomes 5, 15 or 5 before
    // it is shown; only the type shown at opening gets this.
    void ShowType(Form& f, bool at_start) {
        DwgOptions& o = Settings().options;
        switch (type_) {
            case 0:
                if (at_start && arrow_length_ == 0.0) arrow_length_ = 5.0;
                if (at_start && arrow_angle_ == 0.0) arrow_angle_ = 15.0;
                Fields(f, true, Text(3006), arrow_length_, Text(3007), arrow_angle_);
                break;
            case 1:
                if (at_start && dot_radius_ == 0.0) dot_radius_ = 5.0;
                Fields(f, false, std::string(), 0, Text(3008), dot_radius_);
                break;
            case 2: Fields(f, true, Text(3006), o.Term9Length, Text(3007), o.Term9Angle); break;
            default: Fields(f, true, Sjis("線長さ"), o.Term10Length, Sjis("距離"), o.Term10Height); break;
        }
    }

    void Fields(Form& f, bool first_shown, const std::string& label1, double v1, const std::string& label2, double v2) {
        // Hiding the first pair leaves its old text in the edit; only the shown fields are
        // refilled.
        f.Show(dlg::kEdit1, first_shown);
        f.Show(dlg::kLabel1, first_shown);
        if (first_shown) {
            f.SetText(dlg::kLabel1, label1);
            SetEdit(f, dlg::kEdit1, v1);
        }
        f.SetText(dlg::kLabel2, label2);
        SetEdit(f, dlg::kEdit2, v2);
    }

    void Typed(Form& f, int id) {
        std::string text = f.Text(id);
        // At most 29 bytes of the first edit and 39 of the second are parsed.
        text.resize(std::min<std::size_t>(text.size(), id == dlg::kEdit1 ? 29 : 39));
        double v = 0;
        // !(v > 0) also rejects NaN, along with zero and negative values.
        if (std::sscanf(text.c_str(), "%lf", &v) != 1 || !(v > 0)) return;  // kept as it was
        DwgOptions& o = Settings().options;
        const bool first = id == dlg::kEdit1;
        switch (type_) {
            case 0: (first ? arrow_length_ : arrow_angle_) = v; break;
            case 1:
                // Type 1 has only the second field, so a change to the hidden first edit is
                // dropped.
                if (!first) dot_radius_ = v;
                break;
            case 2: (first ? o.Term9Length : o.Term9Angle) = v; break;
            default: (first ? o.Term10Length : o.Term10Height) = v; break;
        }
    }

    // type_ lies in 0 to 3 once OnInit has run; the members start at 0, which ShowType treats as
    // unset.
    int type_ = 0;
    double arrow_length_ = 0, arrow_angle_ = 0, dot_radius_ = 0;
    DwgOptions backup_;
};

}  // namespace

// Each template is built on first use and kept for the module's life, so every Run gets the same
// object.
const Template& MainSettingsTemplate() {
    static const Template t = MakeMain();
    return t;
}
const Template& ColorDialogTemplate() {
    static const Template t = MakeColor();
    return t;
}
const Template& LineTypeDialogTemplate() {
    static const Template t = MakeLineType();
    return t;
}
const Template& LineEndDialogTemplate() {
    static const Template t = MakeLineEnd();
    return t;
}

// Left-aligned with four decimals and padded to at least 14 characters: 5 shows as "5.0000"
// followed by eight spaces, which sscanf in Typed still reads.
std::string FormatSize(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%-14.4lf", v);
    return buf;
}

namespace {

// The code point of a UTF-8 text of exactly one character of the BMP, else 0.
char32_t OneCodePoint(const std::string& u) {
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(u[i]); };
    // Decodes only 2- and 3-byte sequences by their lead bits: 0xEF 0xBC 0xA1 gives 0xFF21, while
    // single bytes, 4-byte sequences and texts of other lengths give 0.
    if (u.size() == 2 && (b(0) & 0xE0) == 0xC0) return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    if (u.size() == 3 && (b(0) & 0xF0) == 0xE0)
        return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    return 0;
}

}  // namespace

// Full-width signs, digits and letters U+FF01 to U+FF5E become 0x21 to 0x7E, so "Ａ" (U+FF21)
// becomes 'A' (0x41); the ideographic space becomes ' ', and kana and marks become 0xA1 to 0xDF.
// Other pairs, single bytes and a lead byte at the very end are copied unchanged.
std::string ToSingleByte(const std::string& sjis) {
    // Single-byte katakana 0xA1..0xDF and their full-width forms, in that order.
    static const char16_t kKana[] =
        u"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
    // 63 kana plus the literal's terminator, which ends the search loop below.
    static_assert(sizeof kKana / sizeof kKana[0] == 0xDF - 0xA1 + 2);
    std::string out;
    for (std::size_t i = 0; i < sjis.size(); ++i) {
        const auto c = static_cast<unsigned char>(sjis[i]);
        if (!IsLeadByte(c) || i + 1 >= sjis.size()) {
            out += sjis[i];
            continue;
        }
        const std::string pair = sjis.substr(i, 2);
        ++i;
        // The pair is decoded through UTF-8 so it can be compared with Unicode values.
        const char32_t w = OneCodePoint(ks::win32::SjisToUtf8(pair));
        if (w != 0) {
            if (w >= 0xFF01 && w <= 0xFF5E) {  // full-width signs, digits and letters
                out += static_cast<char>(w - 0xFF01 + 0x21);
                continue;
            }
            if (w == 0x3000) {
                out += ' ';
                continue;
            }
            bool done = false;
            for (int k = 0; kKana[k] != 0; ++k)
                if (kKana[k] == w) {
                    // Position k maps to byte 0xA1 + k, so ア at position 16 gives 0xB1.
                    out += static_cast<char>(0xA1 + k);
                    done = true;
                    break;
                }
            if (done) continue;
        }
        out += pair;
    }
    return out;
}

// Reads the ST entry of the host's SYSTEM settings and converts its full-width characters to
// single-byte ones.
std::string ProductLabel() {
    char buf[256] = {};
    host::SysIni("SYSTEM", "ST", buf, sizeof buf);
    return ToSingleByte(buf);
}

// Each run builds a fresh procedure, so selections never carry over between openings; every
// procedure here ends its dialog with 1.
int RunMainSettingsDialog() {
    MainSettingsProc proc;
    return ui::Ui().Run(MainSettingsTemplate(), proc);
}
int RunColorDialog() {
    ColorDialogProc proc;
    return ui::Ui().Run(ColorDialogTemplate(), proc);
}
int RunLineTypeDialog() {
    LineTypeDialogProc proc;
    return ui::Ui().Run(LineTypeDialogTemplate(), proc);
}
int RunLineEndDialog() {
    LineEndDialogProc proc;
    return ui::Ui().Run(LineEndDialogTemplate(), proc);
}

}  // namespace quarnex
