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
void AddComponents(const std::string& bytes, MemberName& out) {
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
    if (c == '\\' || c == '/' || c == 0xFF) {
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
  std::string full = dir;
  if (!full.empty() && haveFile) {
    auto last = static_cast<unsigned char>(full.back());
    if (last != 0xFF && last != '/' && last != '\\') full += '/';
  }
  full += file;
  // Windows tools start names at the archive's root with a backslash (or 0xFF in a folder
  // field): that is the destination. A Unix absolute name or a drive letter is not.
  if (!full.empty() && full[0] == '/') out.absolute = true;
  if (full.size() >= 2 && full[1] == ':' &&
      ((full[0] >= 'A' && full[0] <= 'Z') || (full[0] >= 'a' && full[0] <= 'z')))
    out.absolute = true;
  AddComponents(full, out);
  return true;
}

bool HoldableName(const MemberName& name) {
  static constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4",
                                                  "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2", "LPT3",
                                                  "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
  for (const std::string& c : name.components) {
    for (std::size_t i = 0; i < c.size(); ++i) {
      auto b = static_cast<unsigned char>(c[i]);
      if (win32::IsSjisLead(b) && i + 1 < c.size() && win32::IsSjisTrail(static_cast<unsigned char>(c[i + 1]))) {
        ++i;
        continue;
      }
      if (b < 0x20 || b == 0x7F || std::string_view("<>:\"|?*").find(static_cast<char>(b)) != std::string_view::npos)
        return false;
    }
    const std::string stem = win32::SjisUpper(c.substr(0, c.find('.')));
    for (std::string_view d : kDevices)
      if (stem == d) return false;
  }
  return true;
}

std::string JoinName(const MemberName& name) {
  const bool drive = !name.components.empty() && name.components[0].find(':') != std::string::npos;
  std::string s = name.absolute && !drive ? "/" : "";
  for (std::size_t i = 0; i < name.components.size(); ++i) {
    if (i > 0) s += '/';
    s += name.components[i];
  }
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

}  // namespace ks::lha
