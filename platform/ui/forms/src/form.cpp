/*
 * Models a dialog in memory. TemplateBuilder assembles a Template, passing the caption, font and
 * control texts through win32::Utf8ToSjis. Form copies each template control into a ControlState
 * record, and every setter and getter looks that record up by id. All accessors go through
 * Control(id), which returns null for IDC_STATIC or an unknown id, so setters on such ids do
 * nothing and getters return empty, -1 or false. Command handles a notification in order: a click
 * on an enabled radio first updates its group, then the FormProc sees the command, and an
 * unhandled OK or Cancel click ends the dialog with that id.
 */
#include "ui/forms/form.h"

#include <cctype>
#include <cstdint>

#include "win32/codepage.h"

namespace ks::ui::forms {

TemplateBuilder::TemplateBuilder(std::string name, std::string_view caption, int x, int y, int w, int h,
                                 std::string_view font, int points) {
    t.name = std::move(name);
    t.caption = win32::Utf8ToSjis(caption);
    t.x = x;
    t.y = y;
    t.w = w;
    t.h = h;
    t.font = win32::Utf8ToSjis(font);
    t.points = points;
}

Control& TemplateBuilder::Add(int id, Kind kind, int x, int y, int w, int h, std::string_view text) {
    Control c;
    c.id = id;
    c.kind = kind;
    c.x = x;
    c.y = y;
    c.w = w;
    c.h = h;
    c.text = win32::Utf8ToSjis(text);
    // The returned reference points into t.controls, so it must be used before the next Add,
    // because push_back may reallocate.
    t.controls.push_back(c);
    return t.controls.back();
}

// Each state starts from its template's text, and enabled starts as the inverse of the template's
// disabled flag; other fields keep their default initialisation.
Form::Form(const Template& t) : tmpl_(t), caption_(t.caption) {
    for (const auto& c : t.controls) {
        ControlState s;
        s.tmpl = c;
        s.text = c.text;
        s.enabled = !c.disabled;
        controls_.push_back(std::move(s));
    }
}

ControlState* Form::Control(int id) {
    // IDC_STATIC never resolves to a control. When ids repeat, the first control in template order
    // is returned.
    if (id == IDC_STATIC) return nullptr;
    for (auto& c : controls_)
        if (c.tmpl.id == id) return &c;
    return nullptr;
}

const ControlState* Form::Control(int id) const {
    if (id == IDC_STATIC) return nullptr;
    for (const auto& c : controls_)
        if (c.tmpl.id == id) return &c;
    return nullptr;
}

void Form::SetText(int id, std::string text) {
    if (auto* c = Control(id)) c->text = std::move(text);
}

std::string Form::Text(int id) const {
    const auto* c = Control(id);
    return c != nullptr ? c->text : std::string();
}

// Accepts optional spaces or tabs, an optional '+', at least one digit, then optional spaces or
// tabs and nothing else. For example, " +42 " gives 42, while "", "-1" and "12a" fail. On failure,
// value is left unchanged.
bool Form::UnsignedValue(int id, std::uint32_t& value) const {
    const std::string t = Text(id);
    std::size_t i = 0;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (i < t.size() && t[i] == '+') ++i;
    std::uint64_t v = 0;
    std::size_t digits = 0;
    for (; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i])); ++i, ++digits) {
        v = v * 10 + static_cast<std::uint64_t>(t[i] - '0');
        // Checked after each digit so the 64-bit accumulator cannot overflow: v is at most
        // 0xFFFFFFFF before a step, so v*10+9 fits. For example, "4294967296" fails on its last
        // digit.
        if (v > 0xFFFFFFFFull) return false;
    }
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    if (digits == 0 || i != t.size()) return false;
    value = static_cast<std::uint32_t>(v);
    return true;
}

void Form::ResetContent(int id) {
    if (auto* c = Control(id)) {
        c->items.clear();
        c->selection = -1;
        // A DropList's text is cleared along with its items, while a DropCombo keeps its text.
        if (c->tmpl.kind == Kind::DropList) c->text.clear();
    }
}

void Form::AddItem(int id, std::string item) {
    if (auto* c = Control(id)) c->items.push_back(std::move(item));
}

int Form::Selection(int id) const {
    const auto* c = Control(id);
    return c != nullptr ? c->selection : -1;
}

void Form::Select(int id, int index) {
    auto* c = Control(id);
    if (c == nullptr) return;
    // An out-of-range index, including -1, clears the selection. For example, Select(id, 5) on
    // three items sets the selection to -1, and for DropList or DropCombo the text becomes empty.
    c->selection = (index >= 0 && index < static_cast<int>(c->items.size())) ? index : -1;
    if (c->tmpl.kind == Kind::DropList || c->tmpl.kind == Kind::DropCombo)
        c->text = c->selection >= 0 ? c->items[static_cast<std::size_t>(c->selection)] : std::string();
}

// Uses an exact, case-sensitive comparison and returns the first index when items repeat.
int Form::FindItem(int id, const std::string& text) const {
    const auto* c = Control(id);
    if (c == nullptr) return -1;
    for (std::size_t i = 0; i < c->items.size(); ++i)
        if (c->items[i] == text) return static_cast<int>(i);
    return -1;
}

std::string Form::Item(int id, int index) const {
    const auto* c = Control(id);
    if (c == nullptr || index < 0 || index >= static_cast<int>(c->items.size())) return {};
    return c->items[static_cast<std::size_t>(index)];
}

void Form::Check(int id, bool on) {
    if (auto* c = Control(id)) c->checked = on;
}

bool Form::Checked(int id) const {
    const auto* c = Control(id);
    return c != nullptr && c->checked;
}

void Form::CheckRadio(int id) {
    // The group of `id`: from the nearest group start at or before it to the next one.
    std::size_t at = controls_.size();
    // When ids repeat, the last radio with this id wins; non-radio controls carrying the id are
    // ignored.
    for (std::size_t i = 0; i < controls_.size(); ++i)
        if (controls_[i].tmpl.id == id && controls_[i].tmpl.kind == Kind::Radio) at = i;
    if (at == controls_.size()) return;
    std::size_t first = at;
    while (first > 0 && !controls_[first].tmpl.group_start && controls_[first - 1].tmpl.kind == Kind::Radio) --first;
    // Only `at` ends up checked. For example, with radios A (group start), B and C, checking B
    // unchecks A and C and stops before the next group start or non-radio control.
    for (std::size_t i = first; i < controls_.size() && controls_[i].tmpl.kind == Kind::Radio; ++i) {
        if (i != first && controls_[i].tmpl.group_start) break;
        controls_[i].checked = (i == at);
    }
}

void Form::Enable(int id, bool on) {
    if (auto* c = Control(id)) c->enabled = on;
}

void Form::Show(int id, bool on) {
    if (auto* c = Control(id)) c->visible = on;
}

void Form::SetSwatch(int id, std::uint32_t colour) {
    if (auto* c = Control(id)) c->colour = colour;
}

void Form::SetPicture(int id, std::string bitmap_path) {
    if (auto* c = Control(id)) c->picture = std::move(bitmap_path);
}

void Form::Command(FormProc& proc, int id, Notify code) {
    if (code == Notify::Clicked) {
        const auto* c = Control(id);
        // The radio group is updated before the proc sees the click, so OnCommand reads the new
        // state; a disabled radio keeps its state.
        if (c != nullptr && c->tmpl.kind == Kind::Radio && c->enabled) CheckRadio(id);
    }
    const bool handled = proc.OnCommand(*this, id, code);
    // Default handling: an OK or Cancel click that the proc did not handle closes the dialog and
    // returns that id.
    if (!handled && code == Notify::Clicked && (id == IDOK || id == IDCANCEL)) EndDialog(id);
}

}  // namespace ks::ui::forms
