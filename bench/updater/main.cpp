// lha_extract ARCHIVE FOLDER [--progress]: extracts ARCHIVE into FOLDER through the archive
// library's command entry, with the command line the updater uses ("e -mcw... "archive"
// "folder\""). With --progress it goes through the entry with a progress report, the report
// feeding a percent line as setup's does (into a counter here), so that the cost of the report
// can be timed against the plain entry.
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "lha/unlha.h"
#include "win32/codepage.h"
#include "win32/progress.h"

int main(int argc, char** argv) {
  const bool withProgress = argc == 4 && std::strcmp(argv[3], "--progress") == 0;
  if (argc != 3 && !withProgress) {
    std::fprintf(stderr, "usage: lha_extract ARCHIVE FOLDER [--progress]\n");
    return 2;
  }
  const std::string line = std::string("e -mcw/tmp \"") + argv[1] + "\" \"" + argv[2] + "/\"";
  char output[256];
  int rc = 0;
  if (withProgress) {
    int shown = 0;
    std::optional<ks::win32::PercentLine> percent;
    rc = ks::lha::CommandWithProgress(nullptr, line.c_str(), output, sizeof output,
                                      [&](std::uint64_t done, std::uint64_t total) {
                                        if (!percent) percent.emplace("lha_extract", "extracting", total, true,
                                                                      [&](int) { ++shown; });
                                        percent->Update(done);
                                      });
    if (percent) percent->Finish();
    std::fprintf(stderr, "lha_extract: %d percent figures shown\n", shown);
  } else {
    rc = UnlhaCommand(nullptr, line.c_str(), output, sizeof output);
  }
  if (rc != 0) std::fprintf(stderr, "lha_extract: %s\n", ks::win32::SjisToUtf8(output).c_str());
  return rc == 0 ? 0 : 1;
}
