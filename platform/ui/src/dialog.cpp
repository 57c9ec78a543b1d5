/*
 * Keeps the state of one open dialog apart from any window: each template control gets a
 * ControlState with its text, list items, selection and picture, which front ends read, change and
 * show. Setters reach controls through Control(), which skips IDC_STATIC, so labels with that id
 * cannot be changed through them; getters take the first control with the id, IDC_STATIC included.
 * Command passes a notification to the proc first and only then applies default closing.
 */
#include "ui/dialog.h"

namespace ks::ui {

Dialog::Dialog(const DialogTemplate& t) : tmpl_(t), caption_(t.caption) {
  for (const auto& c : t.controls) {
    ControlState s;
    s.tmpl = c;
    s.text = c.text;
    controls_.push_back(std::move(s));
  }
}

// With duplicate ids the first control in template order wins.
ControlState* Dialog::Control(int id) {
  for (auto& c : controls_)
    if (c.tmpl.id == id && id != IDC_STATIC) return &c;
  return nullptr;
}

void Dialog::SetItemText(int id, std::string text) {
  if (auto* c = Control(id)) c->text = std::move(text);
}

std::string Dialog::GetItemText(int id) const {
  for (const auto& c : controls_)
    if (c.tmpl.id == id) return c.text;
  return {};
}

void Dialog::ResetContent(int id) {
  if (auto* c = Control(id)) {
    c->items.clear();
    c->selection = -1;
  }
}

void Dialog::AddString(int id, std::string item) {
  if (auto* c = Control(id)) c->items.push_back(std::move(item));
}

int Dialog::GetCurSel(int id) const {
  for (const auto& c : controls_)
    if (c.tmpl.id == id) return c.selection;
  return -1;
}

void Dialog::SetCurSel(int id, int index) {
  // An index outside the items clears the selection: with 3 items, an index of 3 or -2 gives -1.
  if (auto* c = Control(id)) c->selection = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
}

std::string Dialog::GetListText(int id, int index) const {
  for (const auto& c : controls_)
    if (c.tmpl.id == id && index >= 0 && index < static_cast<int>(c.items.size()))
      return c.items[static_cast<std::size_t>(index)];
  return {};
}

int Dialog::FindItem(int id, const std::string& text) const {
  for (const auto& c : controls_)
    if (c.tmpl.id == id)
      for (std::size_t i = 0; i < c.items.size(); ++i)
        if (c.items[i] == text) return static_cast<int>(i);
  return -1;
}

void Dialog::SetPicture(int id, std::string bitmapPath) {
  if (auto* c = Control(id)) c->picture = std::move(bitmapPath);
}

void Dialog::Command(DialogProc& proc, int id, Notify code) {
  bool handled = proc.OnCommand(*this, id, code);
  // Unhandled clicks on IDOK or IDCANCEL end the dialog with that id as its result; any other
  // unhandled notification does nothing.
  if (!handled && code == Notify::Clicked && (id == IDOK || id == IDCANCEL)) EndDialog(id);
}

}  // namespace ks::ui
