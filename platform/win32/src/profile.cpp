/*
 * Reads and writes INI-style profile files in the manner of the Win32 profile functions. Each call
 * reads the whole file and splits it into Line records that keep their own line ends, then finds
 * sections and keys with a case-insensitive Shift-JIS comparison. Reads copy one value, or a list
 * of zero-separated names, into the caller's buffer. Writes apply each change to the line list in
 * order and write the whole text back, so untouched lines keep their exact bytes and line ends.
 * For duplicates, the first matching section, and the first matching key within it, is the one
 * used.
 */
#include "win32/profile.h"

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/codepage.h"
#include "win32/files.h"

namespace {

using ks::win32::SjisEqualNoCase;

constexpr bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The line ends a profile file has. A line keeps one of these literals rather than a
// string of its own: nothing to copy, and nothing for the optimiser to misjudge (GCC 12 at
// -O3 warned of an uninitialised and an overlapping copy in the short-string assignments).
constexpr std::string_view kCrLf = "\r\n", kLf = "\n", kNoEnd = "";

struct Line {
  std::string text;              // without its line end
  // Joining each text with its end reproduces the file byte for byte.
  std::string_view end = kNoEnd;  // kCrLf, kLf, or kNoEnd for a last line without one
};

// Example: "a\r\nb\nc" gives ("a", kCrLf), ("b", kLf), ("c", kNoEnd). A final "\n" adds no empty
// last line, and empty content gives no lines at all.
std::vector<Line> SplitLines(std::string_view content) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < content.size()) {
    const std::size_t nl = content.find('\n', pos);
    if (nl == std::string_view::npos) {
      lines.push_back(Line{std::string(content.substr(pos)), kNoEnd});
      break;
    }
    // The nl > pos test keeps an empty line from looking back at the last byte of the line before
    // it.
    const bool crlf = nl > pos && content[nl - 1] == '\r';
    const std::size_t end = crlf ? nl - 1 : nl;
    lines.push_back(Line{std::string(content.substr(pos, end - pos)), crlf ? kCrLf : kLf});
    pos = nl + 1;
  }
  return lines;
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '[') return std::nullopt;
  std::size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  // Text after the first ']' is ignored, so "[ Name ] x" gives "Name" and "[]" gives an empty
  // name.
  return Trim(line.substr(1, close - 1));
}

struct KeyValue {
  std::string_view key;
  std::string_view value;
  bool hasValue = false;
};

// A line without '=' gives its whole trimmed text as the key, with hasValue false, so it still
// counts as a key when listing or searching.
KeyValue SplitKey(std::string_view line) {
  KeyValue kv;
  std::size_t eq = line.find('=');
  if (eq == std::string_view::npos) {
    kv.key = Trim(line);
    return kv;
  }
  kv.key = Trim(line.substr(0, eq));
  kv.value = Trim(line.substr(eq + 1));
  kv.hasValue = true;
  return kv;
}

std::string_view Unquote(std::string_view v) {
  // Quotes are stripped only when both ends carry the same quote character, so "'a\"" stays as it
  // is.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return v.substr(1, v.size() - 2);
  return v;
}

// Index range [first, last) of the body lines of the first section `name`, or nullopt.
struct Range {
  std::size_t header = 0;
  std::size_t first = 0;
  std::size_t last = 0;
};
// The header is the section's own line. The body runs up to the next section line or the end of
// the lines. Later sections of the same name are never looked at.
std::optional<Range> FindSection(const std::vector<Line>& lines, std::string_view name) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    auto sec = SectionName(lines[i].text);
    if (!sec || !SjisEqualNoCase(*sec, name)) continue;
    Range r{i, i + 1, i + 1};
    while (r.last < lines.size() && !SectionName(lines[r.last].text)) ++r.last;
    return r;
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<Line>& lines, const Range& r, std::string_view key) {
  for (std::size_t i = r.first; i < r.last; ++i) {
    KeyValue kv = SplitKey(lines[i].text);
    if (!kv.key.empty() && SjisEqualNoCase(kv.key, key)) return i;
  }
  return std::nullopt;
}

// Copies a list of zero-terminated names into the buffer with a final zero.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  if (size < 2) {
    out[0] = '\0';
    return 0;
  }
  DWORD pos = 0;
  for (const auto& n : names) {
    // The check keeps room for the final zero. Example: size 10 with names "ab" and "cdefgh":
    // after "ab\0" pos is 3, and 3+6+1 = 10 > 9, so room = 5, "cdefg" is copied, bytes 8 and 9
    // become zero, and 8 is returned.
    if (pos + n.size() + 1 > size - 1) {
      // Truncated: what fits, then two zeros; the return value is size - 2.
      std::size_t room = size - 2 - pos;
      std::memcpy(out + pos, n.data(), room);
      out[size - 2] = '\0';
      out[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(out + pos, n.data(), n.size());
    pos += static_cast<DWORD>(n.size());
    out[pos++] = '\0';
  }
  // This writes the second zero after the last name's own zero. An empty list writes a single zero
  // and returns 0.
  out[pos] = '\0';
  return pos == 0 ? 0 : pos;
}

DWORD CopyValue(std::string_view value, LPSTR out, DWORD size) {
  if (out == nullptr || size == 0) return 0;
  // Example: value "hello" with size 4 copies "hel" and returns 3.
  std::size_t n = value.size() < size - 1 ? value.size() : size - 1;
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return static_cast<DWORD>(n);
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR returned,
                               DWORD size, LPCSTR fileName) {
  std::string_view def = defaultValue != nullptr ? defaultValue : "";
  while (!def.empty() && def.back() == ' ') def.remove_suffix(1);
  // A null name or an unreadable file gives the default, or an empty list when names were asked
  // for.
  auto content = fileName != nullptr ? ks::win32::ReadWholeFile(fileName) : std::nullopt;
  if (!content) {
    if (section == nullptr || key == nullptr) return CopyList({}, returned, size);
    return CopyValue(def, returned, size);
  }
  std::vector<Line> lines = SplitLines(*content);
  // A null section asks for the names of every section, in file order, duplicates included.
  if (section == nullptr) {
    std::vector<std::string> names;
    for (const auto& l : lines)
      if (auto s = SectionName(l.text)) names.emplace_back(*s);
    return CopyList(names, returned, size);
  }
  auto range = FindSection(lines, section);
  // A null key asks for the keys of the first matching section; a missing section gives an empty
  // list.
  if (key == nullptr) {
    std::vector<std::string> names;
    if (range)
      for (std::size_t i = range->first; i < range->last; ++i) {
        KeyValue kv = SplitKey(lines[i].text);
        if (!kv.key.empty()) names.emplace_back(kv.key);
      }
    return CopyList(names, returned, size);
  }
  if (range)
    if (auto at = FindKey(lines, *range, key)) return CopyValue(Unquote(SplitKey(lines[*at].text).value), returned, size);
  return CopyValue(def, returned, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  char buffer[256];
  // A missing key and an empty value both give the default. The 256-byte buffer caps how much of
  // the value is parsed.
  if (GetPrivateProfileStringA(section, key, "", buffer, sizeof buffer, fileName) == 0)
    return static_cast<UINT>(defaultValue);
  std::string_view s = Trim(buffer);
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  unsigned base = 10;
  // The size > 2 test needs a digit after "0x"; a bare "0x" is read as decimal, stops at 'x', and
  // gives 0.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  std::uint32_t value = 0;
  for (char c : s) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else break;
    value = value * base + digit;  // wraps like the 32-bit original
  }
  // Example: "-0x10" sets negative, base 16, value 16, and returns 0u - 16 = 4294967280.
  return negative ? static_cast<UINT>(0u - value) : value;
}

namespace {

// One change of WritePrivateProfileStringA applied to the lines of a profile file.
void ApplyProfileChange(std::vector<Line>& lines, LPCSTR section, LPCSTR key, LPCSTR value) {
  // A null key deletes the section's header and body. A null value deletes only the first matching
  // key line. A missing section or key changes nothing.
  auto range = FindSection(lines, section);
  if (key == nullptr) {
    if (!range) return;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                lines.begin() + static_cast<std::ptrdiff_t>(range->last));
  } else if (value == nullptr) {
    if (!range) return;
    auto at = FindKey(lines, *range, key);
    if (!at) return;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at));
  } else {
    std::string newLine = std::string(key) + "=" + value;
    if (!range) {
      if (!lines.empty()) {
        // The old last line gets a line end before anything follows it, and a blank line separates
        // the new section unless the last line is already blank.
        if (lines.back().end.empty()) lines.back().end = kCrLf;
        if (!Trim(lines.back().text).empty()) lines.push_back({"", kCrLf});
      }
      // Appended piece by piece: `"[" + std::string(...)` makes GCC 12 at -O3 warn of an
      // overlapping copy inside the string's insert.
      std::string header = "[";
      header += section;
      header += ']';
      lines.push_back({std::move(header), kCrLf});
      lines.push_back({newLine, kCrLf});
    } else if (auto at = FindKey(lines, *range, key)) {
      lines[*at].text = newLine;
    } else {
      // After the last non-blank line of the section.
      std::size_t insert = range->first;
      for (std::size_t i = range->first; i < range->last; ++i)
        if (!Trim(lines[i].text).empty()) insert = i + 1;
      if (insert > 0 && lines[insert - 1].end.empty()) lines[insert - 1].end = kCrLf;
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), Line{newLine, kCrLf});
    }
  }
}

}  // namespace

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (section == nullptr) return FALSE;
  return ks::win32::WritePrivateProfileStrings({{section, key, value}}, fileName) ? TRUE : FALSE;
}

namespace ks::win32 {

// Every change is checked for a section before the file is read, so one bad change leaves the file
// untouched.
bool WritePrivateProfileStrings(const std::vector<ProfileChange>& changes, LPCSTR fileName) {
  if (fileName == nullptr) return false;
  for (const auto& c : changes)
    if (c.section == nullptr) return false;
  auto content = ReadWholeFile(fileName);
  // A missing file starts as empty and is created by the write.
  if (!content && PathExists(fileName)) return false;  // there but unreadable
  std::vector<Line> lines = SplitLines(content ? *content : std::string());
  // Changes apply in order, so each sees what the earlier ones did to the lines.
  for (const auto& c : changes) ApplyProfileChange(lines, c.section, c.key, c.value);
  std::string out;
  for (const auto& l : lines) {
    out += l.text;
    out += l.end;
  }
  return WriteWholeFile(fileName, out);
}

}  // namespace ks::win32
