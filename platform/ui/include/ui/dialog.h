// Modal dialogs as Windows describes them: a template (caption, size in dialog units, font,
// controls with ids) and a dialog procedure that reacts to initialisation and to commands.
// The dialog's state (texts, list items, selections, pictures) lives in Dialog, so that every
// front end shows the same thing and the procedure is written once. Texts are Shift-JIS.
#pragma once
#include <optional>
#include <string>
#include <vector>

namespace ks::ui {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDC_STATIC = -1;

// Message box types (buttons only; the system uses these).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

enum class ControlKind { Static, Edit, ListBox, Picture, Button };

// Styles that matter to the front ends.
inline constexpr unsigned kMultiLine = 0x1;
inline constexpr unsigned kReadOnly = 0x2;
inline constexpr unsigned kVScroll = 0x4;
inline constexpr unsigned kDefaultButton = 0x8;

struct ControlTemplate {
  int id = IDC_STATIC;
  ControlKind kind = ControlKind::Static;
  int x = 0, y = 0, w = 0, h = 0;  // dialog units
  std::string text;                // initial text (Shift-JIS)
  unsigned style = 0;
};

struct DialogTemplate {
  int resourceId = 0;
  std::string caption;  // Shift-JIS
  int w = 0, h = 0;     // dialog units
  std::string font;     // Shift-JIS face name, as the template names it
  int pointSize = 9;
  std::vector<ControlTemplate> controls;
};

enum class Notify { Clicked, SelChange, DblClick };

class Dialog;

class DialogProc {
 public:
  virtual ~DialogProc() = default;
  virtual void OnInit(Dialog&) {}
  // Returns true when handled; an unhandled IDOK or IDCANCEL ends the dialog with that id.
  virtual bool OnCommand(Dialog&, int /*id*/, Notify /*code*/) { return false; }
};

struct ControlState {
  ControlTemplate tmpl;
  std::string text;
  std::vector<std::string> items;  // list boxes
  int selection = -1;              // list boxes
  std::string picture;             // picture frames: bitmap file (Windows or Linux path)
};

class Dialog {
 public:
  explicit Dialog(const DialogTemplate& t);

  const DialogTemplate& tmpl() const { return tmpl_; }
  const std::string& caption() const { return caption_; }
  void SetCaption(std::string caption) { caption_ = std::move(caption); }

  ControlState* Control(int id);
  const std::vector<ControlState>& controls() const { return controls_; }

  void SetItemText(int id, std::string text);
  std::string GetItemText(int id) const;
  void ResetContent(int id);
  void AddString(int id, std::string item);
  int GetCurSel(int id) const;
  void SetCurSel(int id, int index);
  std::string GetListText(int id, int index) const;
  int FindItem(int id, const std::string& text) const;  // exact match, or -1
  void SetPicture(int id, std::string bitmapPath);

  void EndDialog(int result) { result_ = result; }
  bool ended() const { return result_.has_value(); }
  int result() const { return result_.value_or(IDCANCEL); }

  // What a front end calls for a user action: runs the procedure, and ends the dialog on an
  // unhandled IDOK / IDCANCEL.
  void Command(DialogProc& proc, int id, Notify code);

 private:
  DialogTemplate tmpl_;
  std::string caption_;
  std::vector<ControlState> controls_;
  std::optional<int> result_;
};

}  // namespace ks::ui
