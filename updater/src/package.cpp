#include "updater/package.h"

#include <cstdlib>

#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace ks::updater {
namespace {

// Lines as a text-mode file reader gives them: split at LF, a CR before it removed.
std::vector<std::string> TextLines(std::string_view content) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // A final LF adds no empty line, since the loop stops at the end of the content: "a\n" gives
  // {"a"}, while "a\nb" gives {"a", "b"}.
  while (pos < content.size()) {
    std::size_t nl = content.find('\n', pos);
    std::size_t end = nl == std::string_view::npos ? content.size() : nl;
    std::string line(content.substr(pos, end - pos));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = nl == std::string_view::npos ? content.size() : nl + 1;
  }
  return lines;
}

}  // namespace

std::string ConvertNoteTabs(std::string line) {
  int converted = 0;
  for (std::size_t i = 0; i < line.size() && converted < kMaxConvertedTabs; ++i) {
    if (line[i] != '\t') continue;
    // A tab is turned into a line break that takes over the character after it: "ab\tXcd" becomes
    // "ab\r\ncd"; at most kMaxConvertedTabs tabs are converted.
    line[i] = '\r';
    ++converted;
    // A tab as the last character leaves a lone CR.
    if (i + 1 >= line.size()) break;
    // The character after the tab becomes the line feed; a double-byte character goes whole,
    // so that no half character is left behind.
    auto next = static_cast<unsigned char>(line[i + 1]);
    if (win32::IsSjisLead(next) && i + 2 < line.size() && win32::IsSjisTrail(static_cast<unsigned char>(line[i + 2])))
      line.erase(i + 2, 1);
    line[i + 1] = '\n';
    // Skips the LF just written so that it is not examined again.
    ++i;
  }
  return line;
}

bool ParseEntry(std::string_view line, PackageEntry& out) {
  std::string fields[4];
  std::size_t pos = 0;
  for (int f = 0; f < 4; ++f) {
    std::size_t end = line.find(',', pos);
    if (end == std::string_view::npos) end = line.size();
    if (end == pos) return false;  // every field holds at least one character
    fields[f] = std::string(line.substr(pos, end - pos));
    // Fewer than four fields reject the line; text after a fourth comma is ignored, so "1,2,A,B,C"
    // gives destination "B".
    if (f < 3 && end == line.size()) return false;
    pos = end + 1;
  }
  // Non-numeric volume or kind fields become 0 rather than rejecting the line.
  out.volume = std::atoi(fields[0].c_str());
  out.kind = std::atoi(fields[1].c_str());
  out.name = win32::SjisUpper(fields[2]);
  out.destination = fields[3];
  return true;
}

UpdatePackage ParsePackage(std::string_view content) {
  UpdatePackage p;
  std::vector<std::string> lines = TextLines(content);
  // Line numbers are 1-based, as in the file; a number past the end reads as empty.
  auto line = [&](std::size_t n) -> std::string { return n <= lines.size() ? lines[n - 1] : std::string(); };
  for (std::size_t i = 0; i < 15; ++i) p.titleBlock[i] = line(i + 1);
  p.defaultFolder = line(16);
  p.version = line(17);
  p.masterFlag = line(18);
  p.marker = line(19);
  p.line20 = line(20);
  p.background = line(21);
  p.notesBitmap = line(22);
  p.folderBitmap = line(23);
  p.confirmBitmap = line(24);
  p.notesText = ConvertNoteTabs(line(25));
  p.folderText = ConvertNoteTabs(line(26));
  for (std::size_t i = 0; i < 15; ++i) p.systemNames[i] = line(27 + i);
  // Rejected lines are skipped and do not count toward kMaxEntries.
  for (std::size_t n = 42; n <= lines.size() && p.entries.size() < kMaxEntries; ++n) {
    PackageEntry e;
    if (ParseEntry(lines[n - 1], e)) p.entries.push_back(std::move(e));
  }
  return p;
}

UpdatePackage ReadPackage(const std::string& sourceFolder) {
  auto content = win32::ReadWholeFile(sourceFolder + "info.txt");
  return content ? ParsePackage(*content) : UpdatePackage{};
}

std::string ReadTitle(const std::string& sourceFolder) {
  auto content = win32::ReadWholeFile(sourceFolder + "info.txt");
  if (!content) return {};
  return ParsePackage(*content).title();
}

std::string SourceFolderFor(const std::string& programFolder) {
  std::string folder = programFolder;
  if (folder.empty()) return folder;
  if (win32::DriveLetterOf(folder) == 0) {
    // DriveRootFor's result replaces the whole folder, not just its start.
    if (auto root = win32::DriveRootFor(folder)) folder = *root;
  }
  const bool windows = win32::DriveLetterOf(folder) != 0;
  // The separator appended follows the path's style: a backslash after a drive letter, otherwise a
  // slash.
  if (win32::LastSeparator(folder) + 1 != folder.size()) folder += windows ? '\\' : '/';
  if (windows && folder.size() == 3) folder.resize(2);  // "A:\" -> "A:"
  return folder;
}

}  // namespace ks::updater
