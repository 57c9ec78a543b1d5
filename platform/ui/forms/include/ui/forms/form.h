// Modal dialogs as a plug-in describes them: a template (name, caption, size in dialog
// units, font, controls with ids and kinds) and a dialog procedure that reacts to the
// start and to commands. Everything a user sees or changes (texts, list items,
// selections, check marks, enabled and visible state, focus, colour swatches) lives in
// Form, so that every front end shows the same thing and the procedure is written once.
// Texts are Shift-JIS.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ks::ui::forms {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDC_STATIC = -1;

// Message box types (the values of the Windows API): buttons in the low four bits, icon in
// the next four.
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNOCANCEL = 0x3;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONEXCLAMATION = MB_ICONWARNING;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

enum class Kind {
    Static,     // label
    GroupBox,   // frame with a title
    Button,     // push button
    Radio,      // auto radio button; a group runs from a group start to the next one
    Edit,       // one-line edit field
    DropList,   // drop-down list combo box: choose an item only
    DropCombo,  // drop-down combo box: choose an item or type a text
    ListBox,    // list of items
    Swatch,     // static frame painted with a colour by the dialog
    Picture,    // a bitmap file drawn stretched over the control
};

struct Control {
    int id = IDC_STATIC;
    Kind kind = Kind::Static;
    int x = 0, y = 0, w = 0, h = 0;  // dialog units
    std::string text;                // template text (Shift-JIS)
    bool group_start = false;
    bool disabled = false;
    bool default_button = false;
    bool multiline = false;  // edit: several lines, wrapped, with a vertical scroll bar
    bool read_only = false;  // edit: shown, not typed into
};

struct Template {
    std::string name;     // resource name, e.g. "DIALOGBOX_2", or its number, e.g. "132"
    std::string caption;  // Shift-JIS
    int x = 0, y = 0, w = 0, h = 0;
    std::string font;  // Shift-JIS face name as the template names it
    int points = 9;
    std::vector<Control> controls;
};

// Builds a template control by control; texts are given in UTF-8 and kept in Shift-JIS.
struct TemplateBuilder {
    Template t;
    TemplateBuilder(std::string name, std::string_view caption, int x, int y, int w, int h, std::string_view font,
                    int points);
    Control& Add(int id, Kind kind, int x, int y, int w, int h, std::string_view text = {});
};

enum class Notify { Clicked, SelChange, EditChange, DblClick };

class Form;

class FormProc {
public:
    virtual ~FormProc() = default;
    virtual void OnInit(Form&) {}
    // True when handled; an unhandled IDOK or IDCANCEL click ends the dialog with that id.
    virtual bool OnCommand(Form&, int /*id*/, Notify /*code*/) { return false; }
};

struct ControlState {
    Control tmpl;
    std::string text;
    std::vector<std::string> items;
    int selection = -1;
    bool checked = false;
    bool enabled = true;
    bool visible = true;
    std::optional<std::uint32_t> colour;  // swatch fill, 0x00BBGGRR
    std::string picture;                  // picture: bitmap file (Windows or Linux path)
};

class Form {
public:
    explicit Form(const Template& t);

    const Template& tmpl() const { return tmpl_; }
    const std::string& caption() const { return caption_; }
    void SetCaption(std::string caption) { caption_ = std::move(caption); }

    ControlState* Control(int id);
    const ControlState* Control(int id) const;
    const std::vector<ControlState>& controls() const { return controls_; }

    void SetText(int id, std::string text);
    std::string Text(int id) const;
    // GetDlgItemInt without sign: true and the value when the text (blanks around it
    // allowed) is a decimal number that fits 32 bits.
    bool UnsignedValue(int id, std::uint32_t& value) const;

    void ResetContent(int id);
    void AddItem(int id, std::string item);
    int Selection(int id) const;
    // Selects an item (−1 none); a combo box shows the item's text.
    void Select(int id, int index);
    int FindItem(int id, const std::string& text) const;  // exact match, or −1
    std::string Item(int id, int index) const;             // the item's text, or empty

    void Check(int id, bool on);
    bool Checked(int id) const;
    // Checks `id` and clears the other radio buttons of its group.
    void CheckRadio(int id);
    void Enable(int id, bool on);
    void Show(int id, bool on);
    void SetFocus(int id) { focus_ = id; }
    int focus() const { return focus_; }
    void SetSwatch(int id, std::uint32_t colour);
    void SetPicture(int id, std::string bitmap_path);

    void EndDialog(int result) { result_ = result; }
    bool ended() const { return result_.has_value(); }
    int result() const { return result_.value_or(IDCANCEL); }

    // What a front end calls for a user action: runs the procedure, and ends the dialog
    // on an unhandled IDOK / IDCANCEL click. A click on an enabled radio button checks it
    // first, as an auto radio button does.
    void Command(FormProc& proc, int id, Notify code);

private:
    Template tmpl_;
    std::string caption_;
    std::vector<ControlState> controls_;
    int focus_ = 0;
    std::optional<int> result_;
};

// What the programs ask of a user interface: message boxes and modal dialogs, and for a
// program of its own (the updater) a main window with a background picture. The script
// front end answers from a script and writes a transcript; the window front end draws them
// with FLTK.
class Frontend {
public:
    virtual ~Frontend() = default;
    // Shows (or updates) the main window: title and background bitmap file, stretched
    // over the whole screen. A plug-in's front end has the host's window and ignores it.
    virtual void ShowMainWindow(const std::string& /*title*/, const std::string& /*background*/) {}
    // The main window stays until the user closes it.
    virtual void WaitForMainWindowClose() {}
    // How far a long task of the program has come (0 to 100, with a label, Shift-JIS), shown
    // over its main window while the task runs; a negative percent takes it away. Only a
    // front end that draws windows shows it.
    virtual void ShowProgress(int /*percent*/, const std::string& /*label*/) {}
    // IDOK, IDCANCEL, IDYES or IDNO.
    virtual int MessageBox(const std::string& text, const std::string& caption, unsigned type) = 0;
    // Runs a modal dialog to its end (dialogs may open further dialogs from their
    // procedure) and returns its result.
    virtual int Run(const Template& t, FormProc& proc) = 0;
};

}  // namespace ks::ui::forms
