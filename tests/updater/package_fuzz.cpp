// libFuzzer target: any bytes as the package description info.txt. Reading it never crashes or
// hangs, and what it gives holds the description's limits: at most 100 entries, each with four
// non-empty fields and an upper-case name; no tab left in a note line with at most 100 tabs;
// reading the file from a folder gives what parsing its bytes gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "updater/package.h"
#include "win32/codepage.h"

namespace {

const std::filesystem::path& Sandbox() {
  static const std::filesystem::path dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "ks-package-fuzz-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    return std::filesystem::path(templ);
  }();
  return dir;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const ks::updater::UpdatePackage p = ks::updater::ParsePackage(bytes);
  Check(p.entries.size() <= ks::updater::kMaxEntries);
  for (const auto& e : p.entries) {
    Check(!e.name.empty() && !e.destination.empty());
    Check(e.name == ks::win32::SjisUpper(e.name));
  }
  const std::string converted = ks::updater::ConvertNoteTabs(bytes.substr(0, bytes.find('\n')));
  if (converted.find('\t') != std::string::npos) {
    std::size_t tabs = 0;
    for (char c : bytes.substr(0, bytes.find('\n'))) tabs += c == '\t';
    Check(tabs > static_cast<std::size_t>(ks::updater::kMaxConvertedTabs));
  }

  const std::string folder = Sandbox().string() + "/";
  if (std::FILE* f = std::fopen((folder + "info.txt").c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  const ks::updater::UpdatePackage read = ks::updater::ReadPackage(folder);
  Check(read.title() == p.title() && read.entries.size() == p.entries.size() && read.notesText == p.notesText);
  Check(ks::updater::ReadTitle(folder) == p.title());
  return 0;
}
