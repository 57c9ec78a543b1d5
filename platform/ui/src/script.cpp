/*
 * Reads the script one action at a time and maps message box answers between script words, button
 * sets and result ids. ScriptReader::Next skips blank and comment lines, splits a line into its
 * fields and returns it as a ScriptAction; once the stream ends or Stop has been called it returns
 * nothing for good, which the front ends treat as the end of the script. The answer helpers look
 * only at the low four bits of the message box type.
 */
#include "ui/script.h"

#include <sstream>

#include "ui/dialog.h"

namespace ks::ui {

std::optional<ScriptAction> ScriptReader::Next() {
  if (stopped_ || in_ == nullptr) return std::nullopt;
  std::string line;
  while (std::getline(*in_, line)) {
    // A trailing CR is removed so scripts with CR LF line ends read the same; leading blanks are
    // stripped, so indented comments are skipped too.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    ScriptAction a;
    a.line = line.substr(first);
    std::istringstream in(a.line);
    std::string head;
    in >> head;
    if (head == "msgbox") {
      a.kind = ScriptAction::Kind::MsgBox;
      in >> a.answer;
    } else if (head == "close") {
      a.kind = ScriptAction::Kind::Close;
    } else if (head == "dialog") {
      a.kind = ScriptAction::Kind::Dialog;
      in >> a.resourceId >> a.verb;
      if (a.verb != "close") in >> a.control;
      std::getline(in, a.text);
      if (!a.text.empty() && a.text[0] == ' ') a.text.erase(0, 1);
      // A field that fails to parse before the end of the line, as in "dialog 101 click x", makes
      // the action Unknown; hitting the end after the last field does not.
      if (!in.eof() && in.fail()) a.kind = ScriptAction::Kind::Unknown;
    }
    return a;
  }
  stopped_ = true;
  return std::nullopt;
}

int AnswerFor(const std::string& answer, unsigned type) {
  const unsigned buttons = type & 0xF;
  // ok fits every button set except Yes/No.
  if (answer == "ok" && buttons != MB_YESNO) return IDOK;
  if (answer == "cancel" && buttons == MB_OKCANCEL) return IDCANCEL;
  if (answer == "yes" && buttons == MB_YESNO) return IDYES;
  if (answer == "no" && buttons == MB_YESNO) return IDNO;
  return 0;
}

int DefaultAnswer(unsigned type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

const char* AnswerName(int id) {
  switch (id) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDYES: return "Yes";
    case IDNO: return "No";
  }
  return "?";
}

std::string ButtonsOf(unsigned type) {
  switch (type & 0xF) {
    case MB_OKCANCEL: return "[OK Cancel]";
    case MB_YESNO: return "[Yes No]";
    default: return "[OK]";
  }
}

}  // namespace ks::ui
