/*
 * Shows Forms as real Win32 dialogs and can play a script on them. BuildDialogTemplate turns a
 * Template into an in-memory dialog template. Run shows it modally through DialogProc, and
 * SaveFile can place the same template inside the system's old-style save dialog through SaveHook.
 * For each dialog a Dialog record links the Form, its FormProc and the control windows: Push
 * copies Form state to the windows, Pull copies back what a user can change, and Command runs
 * Pull, then the procedure, then Push or EndDialog. When options.scripted is set, timers feed one
 * script line per tick through Apply, which sends the same messages a user would cause, and a
 * thread timer clicks message boxes; screenshots go to shot_folder as numbered BMP files.
 */
#include "ui/forms/win32_frontend.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

#include "ui/forms/dib.h"
#include "ui/forms/save_file.h"
#include "ui/forms/script.h"
#include "win32/codepage.h"

// The system's headers last: their A/W macros would rename our own MessageBox and
// GetSaveFileName.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// commdlg.h needs windows.h first
#include <commdlg.h>
#undef MessageBox
#undef GetSaveFileName

namespace ks::ui::forms {
namespace {

// The same id serves the dialog step timer and the save dialog's step timer; timers are kept per
// window, so the two do not clash.
constexpr UINT_PTR kStepTimer = 0x4B53;

// ---------------------------------------------------------------------------------
// Texts at the window edge: Shift-JIS inside, UTF-16 for the system.

std::wstring Wide(const std::string& sjis) {
    // When the text cannot be converted, each byte is widened as it stands, so the window shows
    // something rather than nothing.
    const auto u16 = win32::Utf8ToUtf16Strict(win32::SjisToUtf8(sjis));
    if (!u16) return std::wstring(sjis.begin(), sjis.end());
    return std::wstring(u16->begin(), u16->end());
}

std::string Narrow(const std::wstring& w) {
    // Relies on wchar_t being 16 bits, as on Windows, so a wstring can be read as UTF-16.
    return win32::Utf16ToSjis(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

std::wstring WideUtf8(const std::string& utf8) {
    const auto u16 = win32::Utf8ToUtf16Strict(utf8);
    if (!u16) return std::wstring(utf8.begin(), utf8.end());
    return std::wstring(u16->begin(), u16->end());
}

std::string WindowText(HWND w) {
    const int n = GetWindowTextLengthW(w);
    // One extra character for the terminator that GetWindowTextW writes.
    std::wstring s(static_cast<std::size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(w, s.data(), n + 1);
    // A failed read gives 0 and so an empty string; the resize also drops the terminator.
    s.resize(static_cast<std::size_t>(got > 0 ? got : 0));
    return Narrow(s);
}

// An edit control shows a line break only as CR LF.
std::string WithCrLf(const std::string& s) {
    // Example: "a\nb\r\nc" becomes "a\r\nb\r\nc"; a line feed that already follows a CR is left
    // alone.
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
        out += s[i];
    }
    return out;
}

// ---------------------------------------------------------------------------------
// The in-memory template.

class TemplateWriter {
public:
    // Little-endian, as the dialog template format expects.
    void Word(std::uint16_t v) {
        bytes_.push_back(static_cast<unsigned char>(v & 0xFF));
        bytes_.push_back(static_cast<unsigned char>(v >> 8));
    }
    void Dword(std::uint32_t v) {
        Word(static_cast<std::uint16_t>(v & 0xFFFF));
        Word(static_cast<std::uint16_t>(v >> 16));
    }
    // Coordinates are signed 16-bit values, so -1 becomes 0xFFFF.
    void Short(int v) { Word(static_cast<std::uint16_t>(static_cast<std::int16_t>(v))); }
    // A zero-terminated UTF-16 string.
    void Text(const std::wstring& s) {
        for (wchar_t c : s) Word(static_cast<std::uint16_t>(c));
        Word(0);
    }
    // Each item template must start on a DWORD boundary.
    void AlignDword() {
        while (bytes_.size() % 4 != 0) bytes_.push_back(0);
    }
    std::vector<unsigned char> bytes_;
};

// atom is the predefined window class ordinal (Button 0x0080, Edit 0x0081, Static 0x0082, ListBox
// 0x0083, ComboBox 0x0085), and style holds the class-specific style bits.
struct ItemClass {
    std::uint16_t atom;
    DWORD style;
};

// after_radio is true for the first control after a run of radio buttons; WS_GROUP on it ends the
// radio group, so arrow keys stay inside the group. Radio buttons take WS_GROUP and WS_TABSTOP
// only on the first button of a group.
ItemClass ClassOf(const Template& t, const Control& c, bool after_radio) {
    // Only templates with these names get the owner-drawn list styles that the save dialog's own
    // drive, file and folder lists need.
    const bool save_dialog = t.name == "FILEOPENORD" || t.name == "SAVEDWGDLG";
    DWORD group = c.group_start || after_radio ? WS_GROUP : 0;
    switch (c.kind) {
        case Kind::Static: return {0x0082, SS_LEFT | group};
        case Kind::GroupBox: return {0x0080, BS_GROUPBOX | group};
        case Kind::Button:
            return {0x0080, (c.default_button ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | group};
        case Kind::Radio: return {0x0080, static_cast<DWORD>(BS_AUTORADIOBUTTON | (c.group_start ? WS_GROUP | WS_TABSTOP : 0))};
        case Kind::Edit: {
            DWORD s = WS_BORDER | WS_TABSTOP | group;
            if (c.multiline) s |= ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL;
            else s |= ES_AUTOHSCROLL;
            if (c.read_only) s |= ES_READONLY;
            return {0x0081, s};
        }
        case Kind::DropList: {
            DWORD s = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | group;
            // The system's drive list draws its items itself.
            if (save_dialog && c.id == kSaveDriveList) s |= CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | CBS_SORT;
            return {0x0085, s};
        }
        case Kind::DropCombo: return {0x0085, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | group};
        case Kind::ListBox: {
            DWORD s = LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP | group;
            // The system's file and folder lists are sorted and drawn by the system.
            if (save_dialog && (c.id == kSaveFileList || c.id == kSaveFolderList))
                s |= LBS_SORT | LBS_HASSTRINGS | LBS_OWNERDRAWFIXED | LBS_DISABLENOSCROLL;
            return {0x0083, s};
        }
        case Kind::Swatch:
        case Kind::Picture: return {0x0082, SS_OWNERDRAW | group};
    }
    // Reached only for a value outside the enum.
    return {0x0082, SS_LEFT};
}

// ---------------------------------------------------------------------------------
// Screenshots of a window: the screen under its rectangle, as a 24-bit BMP file.

bool CaptureWindow(HWND w, const std::wstring& file) {
    RECT r{};
    // The capture copies from the screen, so whatever covers the window's rectangle is captured
    // too.
    if (!GetWindowRect(w, &r)) return false;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return false;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = height;  // bottom-up, as a BMP file keeps its rows
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 24;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    bool ok = false;
    if (dib != nullptr) {
        HGDIOBJ old = SelectObject(mem, dib);
        // Copies from the screen DC at the window's screen coordinates into the DIB section.
        ok = BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY) != 0;
        // Drawing must be finished before bits is read from memory.
        GdiFlush();
        SelectObject(mem, old);
        // Rows are padded to four bytes, so width 5 gives 15 bytes, rounded up to 16.
        const DWORD stride = (static_cast<DWORD>(width) * 3 + 3) & ~3u;
        const DWORD size = stride * static_cast<DWORD>(height);
        BITMAPFILEHEADER fh{};
        fh.bfType = 0x4D42;
        // A 24-bit BMP has no colour table, so the pixels follow the two headers directly.
        fh.bfOffBits = sizeof fh + sizeof bi.bmiHeader;
        fh.bfSize = fh.bfOffBits + size;
        HANDLE f = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (ok && f != INVALID_HANDLE_VALUE) {
            DWORD n = 0;
            // n is checked only after the pixel write, whose size is the one that matters.
            ok = WriteFile(f, &fh, sizeof fh, &n, nullptr) && WriteFile(f, &bi.bmiHeader, sizeof bi.bmiHeader, &n, nullptr) &&
                 WriteFile(f, bits, size, &n, nullptr) && n == size;
        } else {
            ok = false;
        }
        if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        DeleteObject(dib);
    }
    DeleteDC(mem);
    ReleaseDC(nullptr, screen);
    return ok;
}

}  // namespace

// Writes the header (style, extended style, item count, position and size, empty menu and class,
// caption, then the point size and font name that DS_SETFONT requires). For each control it writes
// style, position, id, a class given by ordinal, text and an empty creation-data count.
std::vector<unsigned char> BuildDialogTemplate(const Template& t) {
    TemplateWriter w;
    const DWORD style = DS_MODALFRAME | DS_SETFONT | DS_3DLOOK | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    w.Dword(style);
    w.Dword(0);
    // The count must match the number of items written below.
    w.Word(static_cast<std::uint16_t>(t.controls.size()));
    w.Short(t.x);
    w.Short(t.y);
    w.Short(t.w);
    w.Short(t.h);
    w.Word(0);  // no menu
    w.Word(0);  // the dialog class
    w.Text(Wide(t.caption));
    w.Word(static_cast<std::uint16_t>(t.points));
    w.Text(Wide(t.font));
    bool after_radio = false;
    for (const Control& c : t.controls) {
        w.AlignDword();
        // True only for the first non-radio control after radio buttons, so ClassOf adds WS_GROUP
        // there.
        const bool ends_radio_group = after_radio && c.kind != Kind::Radio;
        const ItemClass k = ClassOf(t, c, ends_radio_group);
        DWORD s = WS_CHILD | WS_VISIBLE | k.style;
        if (c.disabled) s |= WS_DISABLED;
        w.Dword(s);
        w.Dword(0);
        w.Short(c.x);
        w.Short(c.y);
        w.Short(c.w);
        w.Short(c.h);
        w.Word(static_cast<std::uint16_t>(c.id));
        // 0xFFFF says that a class ordinal follows instead of a class name.
        w.Word(0xFFFF);
        w.Word(k.atom);
        // Swatches and pictures are owner-drawn, so they get no text. Multiline edits need CR LF
        // to show line breaks.
        w.Text(c.kind == Kind::Swatch || c.kind == Kind::Picture ? std::wstring() : Wide(c.multiline ? WithCrLf(c.text) : c.text));
        w.Word(0);  // no creation data
        after_radio = c.kind == Kind::Radio;
    }
    // Pads the end so the total size is a multiple of four.
    w.AlignDword();
    return w.bytes_;
}


// ---------------------------------------------------------------------------------
// The front end.

struct Win32Frontend::Impl {
    // Supplies the script, transcript, timing, owner window and screenshot folder.
    Win32Options options;
    // The index of the next script line. Dialogs, message boxes, the main window and the save
    // dialog all share it, so they read one script in order.
    std::size_t pos = 0;
    bool stopped = false;
    bool failed = false;
    // Incremented before each attempt, so the first file is numbered 01; shots() reports it.
    int shot_number = 0;

    // One dialog on the screen.
    struct Dialog {
        // A back pointer, because the window procedures are static and reach the script only
        // through the Dialog.
        Impl* impl = nullptr;
        // The Form and procedure live on the stack of Run or SaveFile and outlast the modal loop
        // that uses them.
        Form* form = nullptr;
        FormProc* proc = nullptr;
        HWND hwnd = nullptr;
        std::vector<HWND> controls;          // in template order
        std::vector<ControlState> shown;     // what the controls show now
        std::string shown_caption;
        bool pushing = false;                // our own changes notify nothing
        bool system_dialog = false;          // the save dialog: the system owns the lists
        bool hook_only = false;              // commands go to the hook, not through Form::Command
        std::vector<unsigned char> tmpl;     // kept while the dialog lives
    };

    void Out(const std::string& line) {
        if (options.transcript) options.transcript(line);
    }

    // Follows the same rules as ScriptFrontend::Next: blank lines and '#' lines are skipped, and
    // once the script is stopped it stays stopped.
    bool Next(ScriptLine& out) {
        if (stopped) return false;
        while (pos < options.script.size()) {
            const std::string& raw = options.script[pos++];
            const auto first = raw.find_first_not_of(" \t\r");
            if (first == std::string::npos || raw[first] == '#') continue;
            out = ParseScriptLine(raw);
            return true;
        }
        stopped = true;
        return false;
    }

    void Mismatch(const ScriptLine& l, const std::string& what) {
        Out("script: \"" + l.line + "\" does not fit " + what + "; treated as the end of the script");
        failed = true;
        stopped = true;
    }

    // The capture reads the screen, so the window is redrawn at once, with the pause letting the
    // screen show the current state first. Example: the third shot of dialog "SAVE" becomes
    // "03-SAVE.bmp" in shot_folder. A failed write sets failed but the run goes on.
    void Shot(HWND w, const std::string& what) {
        if (options.shot_folder.empty()) return;
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_ERASE);
        GdiFlush();
        Sleep(60);
        char name[32];
        std::snprintf(name, sizeof name, "%02d-", ++shot_number);
        const std::wstring file = WideUtf8(options.shot_folder + "\\" + name + what + ".bmp");
        if (!CaptureWindow(w, file)) {
            Out("screenshot: could not write " + options.shot_folder + "\\" + name + what + ".bmp");
            failed = true;
        }
    }

    // ---- Form -> controls

    static void SetText(HWND w, const ControlState& c) {
        const std::string text = c.tmpl.multiline ? WithCrLf(c.text) : c.text;
        SetWindowTextW(w, Wide(text).c_str());
    }

    // Sends only what differs from shown, the state last written to or read from the windows.
    // While pushing is set, Command ignores the notifications these changes cause, so the
    // procedure sees only user actions.
    static void Push(Dialog& d) {
        Form& f = *d.form;
        d.pushing = true;
        if (f.caption() != d.shown_caption) {
            SetWindowTextW(d.hwnd, Wide(f.caption()).c_str());
            d.shown_caption = f.caption();
        }
        const auto& now = f.controls();
        for (std::size_t i = 0; i < now.size() && i < d.controls.size(); ++i) {
            const ControlState& c = now[i];
            ControlState& was = d.shown[i];
            HWND w = d.controls[i];
            // A control that Bind found no window for is skipped.
            if (w == nullptr) continue;
            const Kind k = c.tmpl.kind;
            // In the save dialog the system fills its own list boxes and drop lists, so their
            // items, selection and text are left to it.
            const bool system_list = d.system_dialog && (k == Kind::ListBox || k == Kind::DropList);
            if (!system_list && (k == Kind::ListBox || k == Kind::DropList || k == Kind::DropCombo)) {
                const bool list = k == Kind::ListBox;
                if (c.items != was.items) {
                    SendMessageW(w, list ? LB_RESETCONTENT : CB_RESETCONTENT, 0, 0);
                    for (const auto& item : c.items)
                        SendMessageW(w, list ? LB_ADDSTRING : CB_ADDSTRING, 0,
                                     reinterpret_cast<LPARAM>(Wide(item).c_str()));
                    // Refilling clears the selection, and -1 is a real value meaning no selection,
                    // so -2 forces the selection to be sent again. Example: items change while the
                    // selection stays 0; -2 differs from 0, so item 0 is selected again.
                    was.selection = -2;
                }
                if (c.selection != was.selection)
                    SendMessageW(w, list ? LB_SETCURSEL : CB_SETCURSEL, static_cast<WPARAM>(c.selection), 0);
                // Selecting an item replaces the combo's edit text, so the text is written after
                // the selection.
                if (k == Kind::DropCombo && (c.text != was.text || c.selection != was.selection)) SetText(w, c);
            } else if (k == Kind::Radio) {
                if (c.checked != was.checked) SendMessageW(w, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
                if (c.text != was.text) SetText(w, c);
            } else if (k == Kind::Swatch || k == Kind::Picture) {
                if (c.colour != was.colour || c.picture != was.picture) InvalidateRect(w, nullptr, TRUE);
            } else if (!system_list && c.text != was.text) {
                SetText(w, c);
            }
            if (c.enabled != was.enabled) EnableWindow(w, c.enabled ? TRUE : FALSE);
            // SW_SHOWNA shows the control without activating it.
            if (c.visible != was.visible) ShowWindow(w, c.visible ? SW_SHOWNA : SW_HIDE);
            // Records what the window now shows, so the next Push sends only new changes.
            was = c;
        }
        d.pushing = false;
    }

    // ---- controls -> Form: what a user can change.

    static void Pull(Dialog& d) {
        Form& f = *d.form;
        const auto& now = f.controls();
        for (std::size_t i = 0; i < now.size() && i < d.controls.size(); ++i) {
            HWND w = d.controls[i];
            ControlState* c = f.Control(now[i].tmpl.id);
            if (w == nullptr || c == nullptr) continue;
            switch (c->tmpl.kind) {
                case Kind::Edit:
                    if (!c->tmpl.read_only) c->text = WindowText(w);
                    break;
                case Kind::Radio: c->checked = SendMessageW(w, BM_GETCHECK, 0, 0) == BST_CHECKED; break;
                case Kind::ListBox:
                    if (!d.system_dialog) c->selection = static_cast<int>(SendMessageW(w, LB_GETCURSEL, 0, 0));
                    break;
                case Kind::DropList:
                    if (!d.system_dialog) {
                        c->selection = static_cast<int>(SendMessageW(w, CB_GETCURSEL, 0, 0));
                        // A drop list has no edit field, so its text is taken from the selected
                        // item.
                        c->text = f.Item(c->tmpl.id, c->selection);
                    }
                    break;
                case Kind::DropCombo: c->text = WindowText(w); break;
                default: break;
            }
            // Marks the values just read as shown, so the next Push does not write them back.
            d.shown[i] = *c;
        }
    }

    // Notification codes with no Notify counterpart give nullopt, and Command then returns false.
    static std::optional<Notify> NotifyOf(Kind k, WORD code) {
        switch (k) {
            case Kind::Button:
            case Kind::Radio: return code == BN_CLICKED ? std::optional<Notify>(Notify::Clicked) : std::nullopt;
            case Kind::Edit: return code == EN_CHANGE ? std::optional<Notify>(Notify::EditChange) : std::nullopt;
            case Kind::ListBox:
                if (code == LBN_SELCHANGE) return Notify::SelChange;
                if (code == LBN_DBLCLK) return Notify::DblClick;
                return std::nullopt;
            case Kind::DropList:
            case Kind::DropCombo:
                if (code == CBN_SELCHANGE) {
                    return Notify::SelChange;
                }
                if (code == CBN_EDITCHANGE) return Notify::EditChange;
                return std::nullopt;
            default: return std::nullopt;
        }
    }

    // A WM_COMMAND of the dialog: true when the procedure took it.
    static bool Command(Dialog& d, WORD id, WORD code) {
        // Notifications caused by Push or by Apply's own changes are swallowed and reported as
        // handled.
        if (d.pushing) return true;
        Form& f = *d.form;
        // The id is read as a signed 16-bit value, so ids above 0x7FFF match the Form's ids.
        const ControlState* c = f.Control(static_cast<std::int16_t>(id));
        std::optional<Notify> n;
        if (c != nullptr) n = NotifyOf(c->tmpl.kind, code);
        else if ((id == IDOK || id == IDCANCEL) && code == BN_CLICKED) n = Notify::Clicked;  // Enter, ESC
        if (!n) return false;
        // On CBN_SELCHANGE the combo's edit field still holds the old text, so the new selection
        // and its item text are read directly instead of trusting what Pull read.
        if (c != nullptr && c->tmpl.kind == Kind::DropCombo && *n == Notify::SelChange) {
            // The edit field takes the item's text only after this notification.
            Pull(d);
            ControlState* cc = f.Control(id);
            cc->selection = static_cast<int>(SendMessageW(d.controls[Index(d, id)], CB_GETCURSEL, 0, 0));
            cc->text = f.Item(id, cc->selection);
        } else {
            Pull(d);
        }
        bool handled = true;
        // For the save dialog the hook's answer tells the system whether to skip its own handling.
        // Other dialogs go through Form::Command and always count as handled.
        if (d.hook_only) handled = d.proc->OnCommand(f, static_cast<std::int16_t>(id), *n);
        else f.Command(*d.proc, static_cast<std::int16_t>(id), *n);
        // When the procedure ended the Form, the window closes with the Form's result; otherwise
        // the procedure's changes are shown.
        if (f.ended()) EndDialog(d.hwnd, f.result());
        else Push(d);
        return handled;
    }

    // Returns the number of controls when the id is not found; callers compare the result against
    // the size.
    static std::size_t Index(const Dialog& d, int id) {
        const auto& cs = d.form->controls();
        for (std::size_t i = 0; i < cs.size(); ++i)
            if (cs[i].tmpl.id == id) return i;
        return cs.size();
    }

    // Finds the control's state by its window, relying on controls and the Form's controls sharing
    // the same order.
    static void Draw(Dialog& d, const DRAWITEMSTRUCT& di) {
        const ControlState* c = nullptr;
        for (std::size_t i = 0; i < d.controls.size(); ++i)
            if (d.controls[i] == di.hwndItem) c = &d.form->controls()[i];
        if (c == nullptr) return;
        RECT r = di.rcItem;
        if (c->tmpl.kind == Kind::Swatch) {
            HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
            FillRect(di.hDC, &r, face);
            // BF_ADJUST shrinks r to the area inside the sunken edge, so the colour fills only the
            // inside. Without a colour only the button face shows.
            DrawEdge(di.hDC, &r, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
            if (c->colour) {
                HBRUSH b = CreateSolidBrush(static_cast<COLORREF>(*c->colour));
                FillRect(di.hDC, &r, b);
                DeleteObject(b);
            }
            return;
        }
        if (c->tmpl.kind == Kind::Picture) {
            FillRect(di.hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
            DrawBitmap(di.hDC, r, c->picture);
        }
    }

    // A bitmap file stretched over `r`; nothing when it cannot be read.
    static void DrawBitmap(HDC dc, const RECT& r, const std::string& path) {
        const auto img = LoadBitmapFile(path);
        if (!img || img->width <= 0 || img->height <= 0) return;
        const std::size_t pixels = static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height);
        std::vector<unsigned char> bgr(pixels * 4);
        // The loaded pixels are RGB with three bytes each; the DIB wants BGR with four bytes each,
        // which also avoids row padding.
        for (std::size_t p = 0; p < pixels; ++p) {
            bgr[p * 4] = img->rgb[p * 3 + 2];
            bgr[p * 4 + 1] = img->rgb[p * 3 + 1];
            bgr[p * 4 + 2] = img->rgb[p * 3];
        }
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = img->width;
        bi.bmiHeader.biHeight = -img->height;  // top-down rows
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        // COLORONCOLOR drops pixels when shrinking instead of blending them.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchDIBits(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, 0, 0, img->width, img->height, bgr.data(),
                      &bi, DIB_RGB_COLORS, SRCCOPY);
    }

    // Matches each template control to its window and sets shown to what the template itself
    // created, so the first Push sends everything the Form changed.
    static void Bind(Dialog& d, HWND hwnd) {
        d.hwnd = hwnd;
        d.controls.clear();
        // The controls were made in template order; the system's save dialog may hold
        // more windows, so each is found by its id where it has one.
        std::vector<HWND> ordered;
        for (HWND w = GetWindow(hwnd, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) ordered.push_back(w);
        const auto& cs = d.form->controls();
        std::size_t next = 0;
        for (const ControlState& c : cs) {
            HWND w = nullptr;
            // Controls with an id are found by that id. Controls with IDC_STATIC take the next
            // child window in creation order, which only works in dialogs built from our own
            // template.
            if (c.tmpl.id != IDC_STATIC) {
                w = GetDlgItem(hwnd, c.tmpl.id);
            } else if (!d.system_dialog && next < ordered.size()) {
                w = ordered[next];
            }
            // Moves next past whatever window was found, so following statics continue from there.
            for (std::size_t k = 0; k < ordered.size(); ++k)
                if (ordered[k] == w) next = k + 1;
            if (w == nullptr && !d.system_dialog && next < ordered.size()) w = ordered[next++];
            d.controls.push_back(w);
        }
        d.shown.clear();
        // Describes the controls as freshly created from the template: template text, no items, no
        // selection, unchecked, enabled unless the template disabled it, visible, with no colour
        // and no picture.
        for (const ControlState& c : cs) {
            ControlState s = c;
            s.tmpl = c.tmpl;
            s.text = c.tmpl.text;
            s.items.clear();
            s.selection = -1;
            s.checked = false;
            s.enabled = !c.tmpl.disabled;
            s.visible = true;
            s.colour.reset();
            s.picture.clear();
            d.shown.push_back(s);
        }
        d.shown_caption = d.form->tmpl().caption;
    }

    // ---- scripted steps on the real controls

    // Carries out one script line on the dialog; false when it does not fit.
    bool Apply(Dialog& d, const ScriptLine& l) {
        Form& f = *d.form;
        if (l.kind != ScriptLine::Kind::Dialog || l.dialog != f.tmpl().name) return false;
        if (l.verb == "close") {
            // The procedure gets the Cancel click first. If the click left the Form open, the Form
            // and the window are both ended here.
            SendMessageW(d.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            if (!f.ended()) {
                f.EndDialog(IDCANCEL);
                EndDialog(d.hwnd, IDCANCEL);
            }
            return true;
        }
        const std::size_t i = Index(d, l.control);
        if (i >= d.controls.size() || d.controls[i] == nullptr) return false;
        HWND w = d.controls[i];
        // Uses the real window state, which Push keeps in step with the Form.
        if (!IsWindowEnabled(w) || !IsWindowVisible(w)) return false;
        const Kind k = f.controls()[i].tmpl.kind;
        const auto wp = [&](WORD code) { return MAKEWPARAM(static_cast<WORD>(l.control), code); };
        if (l.verb == "click" && (k == Kind::Button || k == Kind::Radio)) {
            // BM_CLICK makes the button send its own BN_CLICKED, and an automatic radio button
            // checks itself first.
            SendMessageW(w, BM_CLICK, 0, 0);
            return true;
        }
        const bool listy = k == Kind::ListBox || k == Kind::DropList || k == Kind::DropCombo;
        if ((l.verb == "select" && listy) || (l.verb == "dblclick" && k == Kind::ListBox)) {
            const int index = f.FindItem(l.control, win32::Utf8ToSjis(l.text));
            if (index < 0) return false;
            const bool list = k == Kind::ListBox;
            // Any notification caused by setting the selection is ignored; the explicit WM_COMMAND
            // below is the one the procedure gets.
            d.pushing = true;
            SendMessageW(w, list ? LB_SETCURSEL : CB_SETCURSEL, static_cast<WPARAM>(index), 0);
            d.pushing = false;
            SendMessageW(d.hwnd, WM_COMMAND, wp(list ? LBN_SELCHANGE : CBN_SELCHANGE), reinterpret_cast<LPARAM>(w));
            // The double click is skipped when the selection change already ended the dialog.
            if (l.verb == "dblclick" && !f.ended())
                SendMessageW(d.hwnd, WM_COMMAND, wp(LBN_DBLCLK), reinterpret_cast<LPARAM>(w));
            return true;
        }
        // Read from the window style, so it also covers the save dialog's own edit fields.
        const bool read_only = (GetWindowLongW(w, GWL_STYLE) & ES_READONLY) != 0;
        if (l.verb == "type" && ((k == Kind::Edit && !read_only) || k == Kind::DropCombo)) {
            d.pushing = true;
            // The script text is already UTF-8, so it is converted directly rather than through
            // Shift-JIS.
            SetWindowTextW(w, WideUtf8(l.text).c_str());
            d.pushing = false;
            SendMessageW(d.hwnd, WM_COMMAND, wp(k == Kind::Edit ? EN_CHANGE : CBN_EDITCHANGE), reinterpret_cast<LPARAM>(w));
            return true;
        }
        return false;
    }

    // Takes the screenshot before the step, so each picture shows the state that the script line
    // acts on.
    void Step(Dialog& d) {
        Form& f = *d.form;
        const std::string name = f.tmpl().name;
        Shot(d.hwnd, name);
        ScriptLine l;
        if (!Next(l)) {
            Out("dialog " + name + " close (end of script)");
            // The end of the script acts as pressing Cancel. If the procedure does not end the
            // dialog, it is ended with IDCANCEL.
            SendMessageW(d.hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            if (!f.ended()) {
                f.EndDialog(IDCANCEL);
                EndDialog(d.hwnd, IDCANCEL);
            }
            return;
        }
        Out(l.line);
        const std::vector<ControlState> before = f.controls();
        if (!Apply(d, l)) {
            Mismatch(l, "dialog " + name);
            return;  // the next step finds the script ended
        }
        // Dumps only the controls whose state differs from the copy taken before the step.
        if (options.transcript) DumpControls(options.transcript, f, &before);
    }

    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        // d is null until WM_INITDIALOG stores it, so messages before that fall through to the
        // system.
        auto* d = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        switch (msg) {
            case WM_INITDIALOG: {
                // lp is the Dialog that Run passed to DialogBoxIndirectParamW. The order Bind,
                // OnInit, Push lets the procedure set up the Form before it is shown.
                d = reinterpret_cast<Dialog*>(lp);
                SetWindowLongPtrW(hwnd, DWLP_USER, reinterpret_cast<LONG_PTR>(d));
                Bind(*d, hwnd);
                d->proc->OnInit(*d->form);
                Push(*d);
                Form& f = *d->form;
                d->impl->Out("dialog " + f.tmpl().name + " " + Quote(f.caption()) + " open");
                if (d->impl->options.transcript) DumpControls(d->impl->options.transcript, f, nullptr);
                // The procedure may end the dialog during OnInit; it then closes before any script
                // step.
                if (f.ended()) {
                    EndDialog(hwnd, f.result());
                    return TRUE;
                }
                if (d->impl->options.scripted) SetTimer(hwnd, kStepTimer, d->impl->options.step_delay_ms, nullptr);
                const std::size_t i = Index(*d, f.focus());
                if (f.focus() != 0 && i < d->controls.size() && d->controls[i] != nullptr) {
                    SetFocus(d->controls[i]);
                    // FALSE tells the system that focus was already set.
                    return FALSE;
                }
                return TRUE;
            }
            case WM_TIMER:
                if (d != nullptr && wp == kStepTimer) {
                    // The timer is stopped during the step, so a message box opened by the
                    // procedure cannot deliver another tick into the same step. It is restarted
                    // only while the dialog stays open.
                    KillTimer(hwnd, kStepTimer);
                    d->impl->Step(*d);
                    if (!d->form->ended()) SetTimer(hwnd, kStepTimer, d->impl->options.step_delay_ms, nullptr);
                    return TRUE;
                }
                return FALSE;
            case WM_COMMAND:
                if (d == nullptr) return FALSE;
                // Every command is reported as handled to the dialog manager, whatever Command
                // returns.
                Command(*d, LOWORD(wp), HIWORD(wp));
                return TRUE;
            case WM_CLOSE:
                if (d == nullptr) return FALSE;
                // Closing from the title bar counts as a Cancel click, and the dialog is forced
                // shut if the procedure keeps it open.
                Command(*d, IDCANCEL, BN_CLICKED);
                if (!d->form->ended()) {
                    d->form->EndDialog(IDCANCEL);
                    EndDialog(hwnd, IDCANCEL);
                }
                return TRUE;
            case WM_DRAWITEM:
                if (d == nullptr) return FALSE;
                Draw(*d, *reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
                return TRUE;
            default: return FALSE;
        }
    }

    // Owning new windows by the active one keeps a nested dialog or box above the dialog that
    // opened it; options.owner is used when no window is active.
    HWND Owner() const {
        HWND active = GetActiveWindow();
        return active != nullptr ? active : static_cast<HWND>(options.owner);
    }

    int Run(const Template& t, FormProc& proc) {
        Form f(t);
        Dialog d;
        d.impl = this;
        d.form = &f;
        d.proc = &proc;
        const auto bytes = BuildDialogTemplate(t);
        d.tmpl.assign(bytes.begin(), bytes.end());
        // The template must start on a DWORD boundary, so it is copied into DWORD storage.
        std::vector<DWORD> aligned((d.tmpl.size() + 3) / 4);
        std::memcpy(aligned.data(), d.tmpl.data(), d.tmpl.size());
        const INT_PTR r = DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                                                  reinterpret_cast<LPCDLGTEMPLATEW>(aligned.data()), Owner(),
                                                  DialogProc, reinterpret_cast<LPARAM>(&d));
        // -1 means the dialog could not be created; the run is marked failed and Cancel is
        // returned.
        if (r == -1) {
            Out("dialog " + t.name + " could not be shown (error " + std::to_string(GetLastError()) + ")");
            failed = true;
            return IDCANCEL;
        }
        // If the window closed without the Form ending, the Form takes the window's result.
        if (!f.ended()) f.EndDialog(static_cast<int>(r));
        Out("dialog " + t.name + " closed " + std::to_string(f.result()));
        return f.result();
    }

    // ---- the main window

    HWND main = nullptr;
    // The bitmap path that MainProc stretches over the main window.
    std::string background;

    // The Impl pointer arrives with WM_NCCREATE from CreateWindowExW's last argument; messages
    // sent before that get no painting and only default handling.
    static LRESULT CALLBACK MainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        auto* self = reinterpret_cast<Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (msg == WM_NCCREATE) {
            self = static_cast<Impl*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        }
        if (msg == WM_PAINT && self != nullptr) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT r{};
            GetClientRect(hwnd, &r);
            FillRect(dc, &r, GetSysColorBrush(COLOR_APPWORKSPACE));
            DrawBitmap(dc, r, self->background);
            EndPaint(hwnd, &ps);
            return 0;
        }
        // Clearing main ends the message loop in WaitForMainWindowClose.
        if (msg == WM_DESTROY && self != nullptr) self->main = nullptr;
        return DefWindowProcW(hwnd, msg, wp, lp);
    }

    void ShowMainWindow(const std::string& title, const std::string& picture) {
        static const wchar_t* kClass = L"KsFormsMainWindow";
        // The class is registered once per process; if registering fails, the next call tries
        // again.
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = MainProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            wc.lpszClassName = kClass;
            registered = RegisterClassW(&wc) != 0;
        }
        background = picture;
        // A second call reuses the window and only changes its title and background.
        if (main == nullptr) {
            main = CreateWindowExW(0, kClass, Wide(title).c_str(), WS_POPUP | WS_VISIBLE, 0, 0,
                                   GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                   GetModuleHandleW(nullptr), this);
        } else {
            SetWindowTextW(main, Wide(title).c_str());
            InvalidateRect(main, nullptr, TRUE);
        }
        if (main != nullptr) UpdateWindow(main);
        Out(WindowLine(title, picture));
        if (options.scripted && main != nullptr) Shot(main, "MAIN");
    }

    // In scripted mode it expects a "close" line (an ended script is accepted too) and destroys
    // the window. Otherwise it pumps messages until the window is destroyed or WM_QUIT arrives.
    void WaitForMainWindowClose() {
        if (options.scripted) {
            if (main != nullptr) Shot(main, "MAIN");
            ScriptLine l;
            if (Next(l) && l.kind != ScriptLine::Kind::Close) Mismatch(l, "the main window");
            if (main != nullptr) DestroyWindow(main);
        } else {
            MSG m;
            while (main != nullptr && GetMessageW(&m, nullptr, 0, 0) > 0) {
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
        }
        Out("window closed");
    }

    // ---- message boxes

    struct BoxAnswer {
        // The answer one pending scripted message box should get, and the caption used to find it.
        Impl* impl;
        std::wstring caption;
        int answer;
        bool done;
    };
    // A thread timer callback has no user pointer, so the pending answer is reached through this
    // static; MessageBox saves and restores it so nested boxes keep their own.
    static BoxAnswer* box_answer;

    // Among the thread's windows it looks for a visible window of the dialog class "#32770" whose
    // caption matches. A match holding a child with id 0xFFFF is taken at once; otherwise the last
    // caption match is kept and the search goes on.
    static BOOL CALLBACK FindBox(HWND w, LPARAM lp) {
        auto* found = reinterpret_cast<HWND*>(lp);
        wchar_t cls[16] = {};
        GetClassNameW(w, cls, 16);
        if (std::wcscmp(cls, L"#32770") != 0 || !IsWindowVisible(w)) return TRUE;
        const int n = GetWindowTextLengthW(w);
        std::wstring title(static_cast<std::size_t>(n) + 1, L'\0');
        GetWindowTextW(w, title.data(), n + 1);
        title.resize(static_cast<std::size_t>(n));
        if (box_answer != nullptr && title == box_answer->caption && GetDlgItem(w, 0xFFFF) != nullptr) {
            *found = w;
            return FALSE;
        }
        if (box_answer != nullptr && title == box_answer->caption) *found = w;
        return TRUE;
    }

    // Runs on each thread-timer tick inside the box's modal loop. It retries until the box is on
    // the screen, then clicks only once because done is set.
    static void CALLBACK AnswerBox(HWND, UINT, UINT_PTR timer, DWORD) {
        if (box_answer == nullptr || box_answer->done) {
            KillTimer(nullptr, timer);
            return;
        }
        HWND box = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
        if (box == nullptr) return;  // not on the screen yet
        KillTimer(nullptr, timer);
        box_answer->done = true;
        box_answer->impl->Shot(box, "MSGBOX");
        HWND button = GetDlgItem(box, box_answer->answer);
        // The answer id is also the button id; if no such button exists, the command is posted to
        // the box instead.
        if (button != nullptr) SendMessageW(button, BM_CLICK, 0, 0);
        else PostMessageW(box, WM_COMMAND, MAKEWPARAM(box_answer->answer, BN_CLICKED), 0);
    }

    int MessageBox(const std::string& text, const std::string& caption, unsigned type) {
        Out("msgbox " + Quote(caption) + " " + Quote(text) + " " + ButtonsOf(type));
        int answer = DefaultAnswer(type);
        // The script line is read before the box is shown. On a mismatch or an ended script the
        // default answer is clicked.
        if (options.scripted) {
            ScriptLine l;
            if (Next(l)) {
                const int wanted = l.kind == ScriptLine::Kind::MsgBox ? AnswerFor(l.answer, type) : 0;
                if (wanted != 0) answer = wanted;
                else Mismatch(l, "this message box");
            }
        }
        BoxAnswer a{this, Wide(caption), answer, false};
        BoxAnswer* outer = box_answer;
        UINT_PTR timer = 0;
        if (options.scripted) {
            box_answer = &a;
            timer = SetTimer(nullptr, 0, options.step_delay_ms, AnswerBox);
        }
        // Blocks until the box closes. Scripted or not, the returned value is the button that was
        // actually pressed.
        const int r = MessageBoxW(Owner(), Wide(WithCrLf(text)).c_str(), a.caption.c_str(), type);
        if (timer != 0) KillTimer(nullptr, timer);
        box_answer = outer;
        Out(std::string("msgbox -> ") + AnswerName(r));
        return r;
    }

    // ---- the system's save dialog

    struct SaveContext {
        Impl* impl;
        SaveFileRequest* request;
        Form* form;
        Dialog dialog;
    };

    // Stops itself on each tick and re-arms at the end while the window exists. After a mismatch
    // the next tick finds the script ended and cancels.
    static void CALLBACK SaveStep(HWND hwnd, UINT, UINT_PTR timer, DWORD) {
        KillTimer(hwnd, timer);
        auto* ctx = reinterpret_cast<SaveContext*>(GetPropW(hwnd, L"ks.forms.save"));
        if (ctx == nullptr) return;
        Impl& self = *ctx->impl;
        Dialog& d = ctx->dialog;
        const std::string name = d.form->tmpl().name;
        self.Shot(hwnd, name);
        ScriptLine l;
        if (!self.Next(l)) {
            self.Out("dialog " + name + " close (end of script)");
            // Posted rather than sent, so the system's dialog handles the Cancel from its own
            // message loop.
            PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
            return;
        }
        self.Out(l.line);
        const std::vector<ControlState> before = d.form->controls();
        if (!self.Apply(d, l)) {
            self.Mismatch(l, "dialog " + name);
        } else if (self.options.transcript) {
            DumpControls(self.options.transcript, *d.form, &before);
        }
        if (IsWindow(hwnd)) SetTimer(hwnd, kStepTimer, self.options.step_delay_ms, SaveStep);
    }

    static UINT_PTR CALLBACK SaveHook(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_INITDIALOG) {
            const auto* ofn = reinterpret_cast<const OPENFILENAMEW*>(lp);
            auto* ctx = reinterpret_cast<SaveContext*>(ofn->lCustData);
            // The OPENFILENAMEW is available only with WM_INITDIALOG, so the context is kept as a
            // window property for later messages.
            SetPropW(hwnd, L"ks.forms.save", ctx);
            Dialog& d = ctx->dialog;
            Bind(d, hwnd);
            Form& f = *d.form;
            // What the system put in the name field, then what the hook sets.
            Pull(d);
            // The request's title wins over the template's caption, and OnInit may still change
            // it.
            f.SetCaption(ctx->request->title.empty() ? f.tmpl().caption : ctx->request->title);
            // Records the caption the system actually shows, so Push changes it only when the
            // Form's caption differs.
            d.shown_caption = WindowText(hwnd);
            if (d.proc != nullptr) d.proc->OnInit(f);
            Push(d);
            ctx->impl->Out("dialog " + f.tmpl().name + " " + Quote(f.caption()) + " open");
            if (ctx->impl->options.transcript) DumpControls(ctx->impl->options.transcript, f, nullptr);
            if (ctx->impl->options.scripted) SetTimer(hwnd, kStepTimer, ctx->impl->options.step_delay_ms, SaveStep);
            return TRUE;
        }
        auto* ctx = reinterpret_cast<SaveContext*>(GetPropW(hwnd, L"ks.forms.save"));
        if (ctx == nullptr) return FALSE;
        if (msg == WM_COMMAND) {
            // Without the caller's hook, every command is left to the system.
            if (ctx->dialog.proc == nullptr) return FALSE;
            return Command(ctx->dialog, LOWORD(wp), HIWORD(wp)) ? TRUE : FALSE;
        }
        if (msg == WM_DESTROY) {
            // Stops the step timer and removes the property, so later messages find no context.
            KillTimer(hwnd, kStepTimer);
            RemovePropW(hwnd, L"ks.forms.save");
        }
        return FALSE;
    }

    // Returns 1 and fills r.file and r.file_title when the user or script saves; returns 0 when
    // the dialog is cancelled or cannot be shown.
    int SaveFile(SaveFileRequest& r) {
        // Without a template of the caller the system's own dialog is shown; the hook then
        // sees a Form without controls.
        const bool own_template = (r.flags & OFN_ENABLETEMPLATE) != 0 && r.tmpl != nullptr;
        // An empty template named "FILEOPENORD"; the Form then has no controls.
        Template system;
        system.name = "FILEOPENORD";
        const Template& t = own_template ? *r.tmpl : system;
        Form f(t);
        SaveContext ctx{this, &r, &f, {}};
        ctx.dialog.impl = this;
        ctx.dialog.form = &f;
        // The caller's hook becomes the procedure only when OFN_ENABLEHOOK is set; otherwise proc
        // stays null and SaveHook skips it.
        ctx.dialog.proc = (r.flags & OFN_ENABLEHOOK) != 0 ? r.hook : nullptr;
        ctx.dialog.system_dialog = true;
        ctx.dialog.hook_only = true;

        // Each pair is joined with NUL characters and the list ends with an extra NUL, so {"Text",
        // "*.txt"} gives L"Text\0*.txt\0\0".
        std::wstring filter;
        for (const auto& [description, pattern] : r.filters) {
            filter += Wide(description);
            filter += L'\0';
            filter += Wide(pattern);
            filter += L'\0';
        }
        filter += L'\0';
        std::vector<wchar_t> file(1024, L'\0');
        const std::wstring offered = Wide(r.file);
        // At most 1023 characters are copied, so the buffer keeps its terminating NUL.
        std::wmemcpy(file.data(), offered.c_str(), std::min(offered.size(), file.size() - 1));
        std::vector<wchar_t> title(512, L'\0');
        const std::wstring dir = Wide(r.initial_dir), caption = Wide(r.title), ext = Wide(r.def_ext);
        const auto bytes = BuildDialogTemplate(t);
        std::vector<DWORD> aligned((bytes.size() + 3) / 4);
        std::memcpy(aligned.data(), bytes.data(), bytes.size());

        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = Owner();
        // The system reads this memory as the template only when OFN_ENABLETEMPLATEHANDLE is set.
        ofn.hInstance = reinterpret_cast<HINSTANCE>(aligned.data());
        ofn.lpstrFilter = filter.c_str();
        ofn.nFilterIndex = static_cast<DWORD>(r.filter_index);
        ofn.lpstrFile = file.data();
        ofn.nMaxFile = static_cast<DWORD>(file.size());
        ofn.lpstrFileTitle = title.data();
        ofn.nMaxFileTitle = static_cast<DWORD>(title.size());
        ofn.lpstrInitialDir = dir.empty() ? nullptr : dir.c_str();
        ofn.lpstrTitle = caption.empty() ? nullptr : caption.c_str();
        ofn.lpstrDefExt = ext.empty() ? nullptr : ext.c_str();
        // The old-style dialog: our template from memory, our hook always (it carries the
        // caller's hook and the script).
        ofn.Flags = (r.flags & ~static_cast<DWORD>(OFN_ENABLETEMPLATE)) | OFN_ENABLEHOOK;
        if (own_template) ofn.Flags |= OFN_ENABLETEMPLATEHANDLE;
        ofn.lpfnHook = SaveHook;
        ofn.lCustData = reinterpret_cast<LPARAM>(&ctx);
        const BOOL ok = GetSaveFileNameW(&ofn);
        const std::string name = t.name;
        // A zero extended error means the dialog was cancelled; any other value means it could not
        // be shown.
        if (!ok) {
            const DWORD error = CommDlgExtendedError();
            if (error != 0) {
                Out("dialog " + name + " could not be shown (error " + std::to_string(error) + ")");
                failed = true;
            }
            Out("dialog " + name + " closed " + std::to_string(IDCANCEL));
            return 0;
        }
        r.file = Narrow(file.data());
        r.file_title = Narrow(title.data());
        // Not every system fills the title buffer of the old-style dialog; the name part
        // of the chosen path is the same.
        if (r.file_title.empty() && ofn.nFileOffset < std::wcslen(file.data()))
            r.file_title = Narrow(file.data() + ofn.nFileOffset);
        Out("dialog " + name + " closed " + std::to_string(IDOK));
        return 1;
    }
};

// Null while no scripted message box is waiting.
Win32Frontend::Impl::BoxAnswer* Win32Frontend::Impl::box_answer = nullptr;

Win32Frontend::Win32Frontend(Win32Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
}

Win32Frontend::~Win32Frontend() = default;

void Win32Frontend::ShowMainWindow(const std::string& title, const std::string& background) {
    impl_->ShowMainWindow(title, background);
}

void Win32Frontend::WaitForMainWindowClose() { impl_->WaitForMainWindowClose(); }

int Win32Frontend::MessageBox(const std::string& text, const std::string& caption, unsigned type) {
    return impl_->MessageBox(text, caption, type);
}

int Win32Frontend::Run(const Template& t, FormProc& proc) { return impl_->Run(t, proc); }

int Win32Frontend::SaveFile(SaveFileRequest& request) { return impl_->SaveFile(request); }

// Set by script mismatches, failed screenshots and dialogs that could not be shown.
bool Win32Frontend::failed() const { return impl_->failed; }
// Counts every screenshot attempt, including those that could not be written.
int Win32Frontend::shots() const { return impl_->shot_number; }

}  // namespace ks::ui::forms
