#include "member_name.h"

#include <string_view>

#include "win32/codepage.h"

namespace ks::lha {
namespace {

constexpr std::size_t kLevel0NameOffset = 22;
constexpr std::size_t kLevel2ExtOffset = 24;
constexpr std::size_t kLevel3ExtOffset = 28;
constexpr unsigned char kExtFileName = 0x01;
constexpr unsigned char kExtDirName = 0x02;

unsigned ReadLe(const std::uint8_t* p, std::size_t n) {
  unsigned v = 0;
  for (std::size_t i = n; i-- > 0;) v = (v << 8) | p[i];
  return v;
}

// Appends the components of `bytes` to `out` (separators '\\' outside double-byte characters,
// '/' and 0xFF). Empty and "." components are dropped.
void AddComponents(const std::string& bytes, bool ffSeparates, MemberName& out) {
  std::string current;
  auto flush = [&] {
    if (current == "..") out.parentReference = true;
    if (!current.empty() && current != ".") out.components.push_back(current);
    current.clear();
  };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    auto c = static_cast<unsigned char>(bytes[i]);
    if (win32::IsSjisLead(c) && i + 1 < bytes.size() && win32::IsSjisTrail(static_cast<unsigned char>(bytes[i + 1]))) {
      current += bytes[i];
      current += bytes[++i];
      continue;
    }
    if (c == '\\' || c == '/' || (c == 0xFF && ffSeparates)) {
      flush();
      continue;
    }
    current += bytes[i];
  }
  flush();
}

// Walks the extended headers from `offset` (the position of the first size field).
bool WalkExtended(const std::uint8_t* raw, std::size_t len, std::size_t offset, std::size_t fieldSize,
                  std::string& dir, std::string& file, bool& haveFile) {
  while (offset + fieldSize <= len) {
    std::size_t size = ReadLe(raw + offset, fieldSize);
    if (size == 0) return true;
    if (size < fieldSize + 1 || offset + fieldSize + size > len) return false;
    const std::uint8_t* ext = raw + offset + fieldSize;
    std::size_t dataLen = size - fieldSize - 1;
    std::string data(reinterpret_cast<const char*>(ext + 1), dataLen);
    if (ext[0] == kExtFileName) {
      file = data;
      haveFile = true;
    } else if (ext[0] == kExtDirName) {
      dir = data;
    }
    offset += size;
  }
  return true;
}

}  // namespace

bool ReadMemberName(const LHAFileHeader& header, MemberName& out) {
  out = MemberName{};
  const std::uint8_t* raw = header.raw_data;
  const std::size_t len = header.raw_data_len;
  if (raw == nullptr) return false;
  std::string dir;
  std::string file;
  bool haveFile = false;
  switch (header.header_level) {
    case 0:
    case 1: {
      if (len < kLevel0NameOffset) return false;
      std::size_t nameLen = raw[kLevel0NameOffset - 1];
      if (kLevel0NameOffset + nameLen > len) return false;
      file.assign(reinterpret_cast<const char*>(raw + kLevel0NameOffset), nameLen);
      // Some tools (MorphOS) keep a comment after a zero byte in the name field.
      if (std::size_t nul = file.find('\0'); nul != std::string::npos) file.resize(nul);
      haveFile = true;
      // Level 1: extended headers follow the base header, whose length is its first byte.
      if (header.header_level == 1 && !WalkExtended(raw, len, raw[0], 2, dir, file, haveFile)) return false;
      break;
    }
    case 2:
      if (!WalkExtended(raw, len, kLevel2ExtOffset, 2, dir, file, haveFile)) return false;
      break;
    case 3:
      if (!WalkExtended(raw, len, kLevel3ExtOffset, 4, dir, file, haveFile)) return false;
      break;
    default:
      return false;
  }
  if (!haveFile) file.clear();
  // Windows tools start names at the archive's root with a backslash (or 0xFF in a folder
  // field): that is the destination. A Unix absolute name or a drive letter is not.
  const std::string& first = !dir.empty() ? dir : file;
  if (!first.empty() && first[0] == '/') out.absolute = true;
  if (first.size() >= 2 && first[1] == ':' &&
      ((first[0] >= 'A' && first[0] <= 'Z') || (first[0] >= 'a' && first[0] <= 'z')))
    out.absolute = true;
  // 0xFF separates folders in a folder field only; in a file name it is a byte of the name
  // (and not a Shift-JIS character, so the name is refused).
  AddComponents(dir, true, out);
  AddComponents(file, false, out);
  return true;
}

NameFault JudgeName(const MemberName& name) {
  static constexpr std::string_view kDevices[] = {"CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "COM1", "COM2",
                                                  "COM3", "COM4", "COM5", "COM6", "COM7",   "COM8",    "COM9", "LPT1",
                                                  "LPT2", "LPT3", "LPT4", "LPT5", "LPT6",   "LPT7",    "LPT8", "LPT9"};
  for (const std::string& c : name.components) {
    if (!win32::SjisToUtf8Strict(c)) return NameFault::kNotShiftJis;
    for (std::size_t i = 0; i < c.size(); ++i) {
      auto b = static_cast<unsigned char>(c[i]);
      if (win32::IsSjisLead(b) && i + 1 < c.size() && win32::IsSjisTrail(static_cast<unsigned char>(c[i + 1]))) {
        ++i;
        continue;
      }
      if (b < 0x20 || b == 0x7F || std::string_view("<>:\"|?*").find(static_cast<char>(b)) != std::string_view::npos)
        return NameFault::kCharacter;
    }
    if (c.back() == '.' || c.back() == ' ') return NameFault::kTrailing;
    // Windows takes "CON.TXT" and "CON .TXT" for the device as well.
    std::string stem = win32::SjisUpper(c.substr(0, c.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (std::string_view d : kDevices)
      if (stem == d) return NameFault::kDevice;
  }
  return NameFault::kNone;
}

std::string JoinName(const MemberName& name) {
  const bool drive = !name.components.empty() && name.components[0].find(':') != std::string::npos;
  std::string s = name.absolute && !drive ? "/" : "";
  for (std::size_t i = 0; i < name.components.size(); ++i) {
    if (i > 0) s += '/';
    const std::string& c = name.components[i];
    for (std::size_t k = 0; k < c.size(); ++k) {
      const auto b = static_cast<unsigned char>(c[k]);
      if (win32::IsSjisLead(b) && k + 1 < c.size() && win32::IsSjisTrail(static_cast<unsigned char>(c[k + 1])) &&
          win32::SjisToUtf8Strict(c.substr(k, 2))) {
        s += c.substr(k++, 2);
      } else if (b < 0x20 || b == 0x7F || b == 0x80 || b == 0xA0 || b >= 0xE0 || (b >= 0x81 && b <= 0x9F)) {
        s += '?';
      } else {
        s += c[k];
      }
    }
  }
  return s;
}

}  // namespace ks::lha
