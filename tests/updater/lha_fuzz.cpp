// libFuzzer target: any bytes as an LZH archive, extracted with folders into a sandbox; and as
// a command line and as a package description. Never a crash or a hang, nothing written
// outside the destination, and a progress report that rises to one total (reached when the
// extraction succeeds). A crashing input is kept by libFuzzer (crash-*); copy it into
// tests/data/regression/ with a README line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "lha/unlha.h"
#include "updater/package.h"

namespace {

const std::filesystem::path& Sandbox() {
  static const std::filesystem::path dir = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "ks-lha-fuzz-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    return std::filesystem::path(templ);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ks::lha::CommandLine cmd;
  std::string message;
  ks::lha::ParseCommandLine(bytes, cmd, message);
  (void)ks::updater::ParsePackage(bytes);

  const auto& root = Sandbox();
  const auto archive = root / "input.lzh";
  const auto dest = root / "dest";
  std::filesystem::remove_all(dest);
  std::filesystem::create_directories(dest);
  if (std::FILE* f = std::fopen(archive.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  bool reported = false;
  ks::lha::Result r = ks::lha::ExtractArchive(archive.string(), dest.string(), true,
                                              [&](std::uint64_t d, std::uint64_t t) {
                                                if (d <= done || d > t || (reported && t != total)) std::abort();
                                                done = d;
                                                total = t;
                                                reported = true;
                                              });
  if (r.code != ks::lha::kOk && r.message.empty()) std::abort();
  if (r.code == ks::lha::kOk && done != total) std::abort();
  // Only the input and the destination may be in the sandbox.
  for (const auto& e : std::filesystem::directory_iterator(root))
    if (e.path() != archive && e.path() != dest) std::abort();
  return 0;
}
