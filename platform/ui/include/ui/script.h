// Reading the answer scripts of the front ends (format in ui/script_frontend.h).
#pragma once
#include <istream>
#include <optional>
#include <string>

namespace ks::ui {

struct ScriptAction {
  enum class Kind { MsgBox, Dialog, Close, Unknown };
  Kind kind = Kind::Unknown;
  std::string line;    // as written
  std::string answer;  // msgbox: ok, cancel, yes, no
  int resourceId = 0;  // dialog
  std::string verb;    // click, select, dblclick, type, close
  int control = 0;
  std::string text;    // UTF-8 item or typed text
};

class ScriptReader {
 public:
  explicit ScriptReader(std::istream* in) : in_(in) {}
  // The next action, or nullopt at the end (or after Stop()).
  std::optional<ScriptAction> Next();
  void Stop() { stopped_ = true; }
  bool stopped() const { return stopped_; }

 private:
  std::istream* in_;
  bool stopped_ = false;
};

// The answer to a message box for "ok", "cancel", "yes", "no", when the box offers it; else 0.
int AnswerFor(const std::string& answer, unsigned type);
// The answer when there is no script line: the way out that changes nothing.
int DefaultAnswer(unsigned type);
const char* AnswerName(int id);
std::string ButtonsOf(unsigned type);

}  // namespace ks::ui
