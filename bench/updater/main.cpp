// lha_extract ARCHIVE FOLDER: extracts ARCHIVE into FOLDER through the archive library's
// command entry, with the command line the updater uses ("e -mcw... "archive" "folder\"").
#include <cstdio>
#include <string>

#include "lha/unlha.h"
#include "win32/codepage.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lha_extract ARCHIVE FOLDER\n");
    return 2;
  }
  const std::string line = std::string("e -mcw/tmp \"") + argv[1] + "\" \"" + argv[2] + "/\"";
  char output[256];
  const int rc = UnlhaCommand(nullptr, line.c_str(), output, sizeof output);
  if (rc != 0) std::fprintf(stderr, "lha_extract: %s\n", ks::win32::SjisToUtf8(output).c_str());
  return rc == 0 ? 0 : 1;
}
