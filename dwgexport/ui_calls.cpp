/*
 * Routes message boxes and modal dialogs to the front end in force. That is the one installed by
 * SetUi, or else a function-local HostUi that calls KsMessageBox and KsDialogBox with owner 0.
 */
#include "ui_calls.h"

#include "kslib/dialogs.h"
#include "win32/codepage.h"

namespace quarnex::ui {

namespace {

// The host's front end, reached through KS_LIB.
class HostUi : public Frontend {
public:
    int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
        return KsMessageBox(0, text.c_str(), caption.c_str(), type);
    }
    int Run(const ks::ui::forms::Template& t, ks::ui::forms::FormProc& proc) override {
        return KsDialogBox(0, &t, &proc);
    }
};

Frontend* g_ui = nullptr;

}  // namespace

Frontend& Ui() {
    static HostUi host;
    return g_ui != nullptr ? *g_ui : host;
}

void SetUi(Frontend* frontend) { g_ui = frontend; }

int Message(const char* text, const char* caption, unsigned type) {
    // Null texts are passed as empty strings, never as null.
    return Ui().MessageBox(text != nullptr ? text : "", caption != nullptr ? caption : "", type);
}

std::string Sjis(const char* utf8) { return ks::win32::Utf8ToSjis(utf8); }

}  // namespace quarnex::ui
