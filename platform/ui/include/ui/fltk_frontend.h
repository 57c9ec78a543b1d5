// The window front end: the main window and the dialogs drawn with FLTK, Japanese texts in the
// IPA Gothic font (Debian's fonts-ipafont-gothic), sizes from dialog units.
//
// With a script (same format as ScriptFrontend), it drives the real windows by itself: each
// dialog is shown, held for `stepDelay` seconds, optionally captured with xwd into
// `shotFolder`, and then given the script's actions; it also writes a transcript of what the
// widgets show. Without a script, the user answers.
#pragma once
#include <istream>
#include <memory>
#include <ostream>
#include <string>

#include "ui/frontend.h"

namespace ks::ui {

struct FltkOptions {
  std::istream* script = nullptr;      // automatic answers, or nullptr
  std::ostream* transcript = nullptr;  // what the widgets showed, or nullptr
  double stepDelay = 0.5;              // seconds each scripted dialog stays on screen
  std::string shotFolder;              // xwd captures of each dialog, when not empty
};

class FltkFrontend : public Frontend {
 public:
  explicit FltkFrontend(FltkOptions options = {});
  ~FltkFrontend() override;

  void ShowMainWindow(const std::string& title, const std::string& backgroundPath) override;
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override;
  int RunDialog(const DialogTemplate& t, DialogProc& proc) override;
  void WaitForMainWindowClose() override;
  bool failed() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Sets the locale (UTF-8 character type) and FLTK's fonts so that Japanese is drawn; false
// when no display can be opened.
bool InitFltk();

}  // namespace ks::ui
