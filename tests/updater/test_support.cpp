/*
 * Implements the shared test helpers. A TempDir owns a fresh temporary folder and wipes it in its
 * destructor. WriteFile and ReadFile move whole files, and ListTree gives a sorted listing of a
 * tree. MakeLzh writes each member stored uncompressed behind a level-0 header carrying its CRC-16
 * and a header checksum, while Sjis and CorpusDir pass straight through to the code-page converter
 * and the build's corpus path.
 */
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "win32/codepage.h"

namespace ks::test {

TempDir::TempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "ks-test-XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the folder, so a failure throws before any
  // test can run without its folder.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // Every error lands in ec, so the destructor never throws, and remove_all is tried even when the
  // walk stops early.
  std::error_code ec;
  // Read-only files and folders made by a test must not stop the clean-up.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& p, std::string_view content) {
  // Missing parent folders are made first, so one call can write a nested path.
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  // The stream keeps its fail state, so this one check catches both a failed open and a failed
  // write.
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  // A missing file yields an empty string rather than an error.
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> ListTree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  // A missing root gives an empty list instead of letting the iterator throw.
  if (!std::filesystem::exists(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root))
    if (e.is_regular_file() || e.is_symlink()) out.push_back(std::filesystem::relative(e.path(), root).string());
  std::sort(out.begin(), out.end());
  return out;
}

namespace {
// The reflected CRC-16 that LZH headers carry (polynomial 0xA001, start 0): each byte is xored
// into the low byte, then shifted out bit by bit.
std::uint16_t Crc16(std::string_view data) {
  std::uint16_t crc = 0;
  for (unsigned char b : data) {
    crc ^= b;
    for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}
// Low byte first: v = 0x1234 with bytes = 2 appends "\x34\x12".
void Le(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

std::string MakeLzh(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string out;
  for (const auto& [name, data] : members) {
    std::string body = "-lh0-";
    // Compressed and original sizes are equal because members are stored.
    Le(body, static_cast<std::uint32_t>(data.size()), 4);
    Le(body, static_cast<std::uint32_t>(data.size()), 4);
    // MS-DOS stamp: year minus 1980 in bits 25 to 31, month in bits 21 to 24, day in bits 16 to
    // 20, time zero.
    Le(body, (26u << 25) | (4u << 21) | (1u << 16), 4);  // 2006-04-01
    body += '\x20';
    body += '\0';
    // The name length is a single byte, so names must stay under 256 bytes.
    body += static_cast<char>(name.size());
    body += name;
    Le(body, Crc16(data), 2);
    // The checksum is the low byte of the sum of the header bytes after the size and checksum
    // bytes, and the size byte counts those same bytes. For "A.TXT" that is 22 + 5 = 27.
    unsigned sum = 0;
    for (unsigned char c : body) sum += c;
    out += static_cast<char>(body.size());
    out += static_cast<char>(sum & 0xFF);
    out += body + data;
  }
  // A zero header size marks the end of the archive.
  return out + '\0';
}

std::string Sjis(std::string_view utf8) { return ks::win32::Utf8ToSjis(utf8); }

std::filesystem::path CorpusDir() {
  // The path is fixed at build time through KS_CORPUS_DIR.
  return KS_CORPUS_DIR;
}

}  // namespace ks::test
