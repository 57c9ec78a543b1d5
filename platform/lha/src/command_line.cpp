/*
 * Parses the command entry's text into a CommandLine. SplitWords cuts it into words. Words of more
 * than one character that start with '-' go to ParseSwitch; the other words are names, in order:
 * the command, the archive and, optionally, the destination. Each failure returns false with a
 * Shift-JIS message built by Message.
 */
#include <string>
#include <vector>

#include "lha/unlha.h"
#include "messages.h"

namespace ks::lha {
namespace {

// Splits at blanks; double quotes group blanks into a word and are removed.
std::vector<std::string> SplitWords(const std::string& text, bool& unbalanced) {
  std::vector<std::string> words;
  std::string current;
  bool inWord = false;
  bool quoted = false;
  for (char c : text) {
    // A quote also marks a word, so `""` yields an empty word.
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t')) {
      if (inWord) words.push_back(current);
      current.clear();
      inWord = false;
      continue;
    }
    current += c;
    inWord = true;
  }
  if (inWord) words.push_back(current);
  unbalanced = quoted;
  return words;
}

bool EndsWithSeparator(const std::string& s) {
  if (s.empty()) return false;
  if (s.back() == '/') return true;
  if (s.back() != '\\') return false;
  // A final 0x5C may be the second byte of a Shift-JIS character.
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t step = win32::IsSjisLead(static_cast<unsigned char>(s[i])) ? 2 : 1;
    // Walking from the start keeps character boundaries. The last byte counts as a separator only
    // when it begins its own one-byte character; a lead byte before it makes it a trail byte.
    if (i + step >= s.size()) return step == 1;
    i += step;
  }
  return false;
}

bool ParseSwitch(const std::string& word, CommandLine& out, std::string& message) {
  for (std::size_t i = 1; i < word.size(); ++i) {
    // OR-ing 0x20 folds ASCII capitals, so -M and -m match.
    char c = static_cast<char>(word[i] | 0x20);
    if (c == 'w') {
      // The rest of the word is the folder, which ends this switch.
      out.workFolder = word.substr(i + 1);
      return true;
    }
    if (c == 'm' || c == 'c' || c == 'n') {
      if (c == 'n') out.noProgress = true;
      while (i + 1 < word.size() && word[i + 1] >= '0' && word[i + 1] <= '9') ++i;
      continue;
    }
    message = Message("コマンド行のスイッチ %s には対応していません。", {word});
    return false;
  }
  return true;
}

}  // namespace

bool ParseCommandLine(const std::string& text, CommandLine& out, std::string& message) {
  out = CommandLine{};
  bool unbalanced = false;
  std::vector<std::string> words = SplitWords(text, unbalanced);
  if (unbalanced) {
    message = Message("コマンド行の引用符が閉じていません: %s", {text});
    return false;
  }
  std::vector<std::string> names;
  for (const auto& w : words) {
    // A lone "-" is taken as a name, not a switch.
    if (w.size() > 1 && w[0] == '-') {
      if (!ParseSwitch(w, out, message)) return false;
    } else {
      names.push_back(w);
    }
  }
  if (names.empty()) {
    message = Message("コマンド行が空です。", {});
    return false;
  }
  const std::string& cmd = names[0];
  if (cmd.size() != 1 || ((cmd[0] | 0x20) != 'e' && (cmd[0] | 0x20) != 'x')) {
    message = Message("コマンド %s には対応していません（e と x のみ）。", {cmd});
    return false;
  }
  out.command = static_cast<char>(cmd[0] | 0x20);
  if (names.size() < 2) {
    message = Message("コマンド行に書庫名がありません。", {});
    return false;
  }
  out.archive = names[1];
  for (std::size_t i = 2; i < names.size(); ++i) {
    // Only the last name after the archive may be the destination, and it must end with a
    // separator. Any other extra name is refused.
    if (EndsWithSeparator(names[i]) && i + 1 == names.size()) {
      out.destination = names[i];
    } else {
      message = Message("展開するファイルの指定 %s には対応していません。", {names[i]});
      return false;
    }
  }
  return true;
}

}  // namespace ks::lha
