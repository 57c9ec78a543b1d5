// Loads UNLHA32.DLL as the updater does (LoadLibraryW, the entries by ordinal through
// GetProcAddress), sets the two modes, and extracts each archive named on the command line
// into DEST\<archive stem>\ with the updater's command line. Checks on the way that the
// entries have no names and that a missing archive fails with a message. unlha32_test.sh
// compares what it wrote with what Debian's lhasa extracts.
// Usage: unlha32_load DEST ARCHIVE... (Windows paths, ASCII)
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

using SetMode = BOOL(__cdecl*)(BOOL);
using Command = int(__cdecl*)(void* owner, const char* commandLine, char* output, DWORD outputSize);

int Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "unlha32_load: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
  return 1;
}

std::string Stem(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/:");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return name.substr(0, name.find('.'));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Fail("usage: unlha32_load DEST ARCHIVE...");
  HMODULE dll = LoadLibraryW(L"UNLHA32.DLL");
  if (dll == nullptr) return Fail("LoadLibraryW(UNLHA32.DLL) failed", std::to_string(GetLastError()));
  // Bound by ordinal, as the updater binds them; no entry may be found by a name.
  auto mode6 = reinterpret_cast<SetMode>(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(6))));
  auto mode8 = reinterpret_cast<SetMode>(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(8))));
  auto command = reinterpret_cast<Command>(reinterpret_cast<void*>(GetProcAddress(dll, MAKEINTRESOURCEA(301))));
  if (mode6 == nullptr || mode8 == nullptr || command == nullptr) return Fail("an ordinal of 6, 8, 301 is missing");
  for (const char* name : {"UnlhaExportCommand", "UnlhaCommand", "UnlhaExportMode6"})
    if (GetProcAddress(dll, name) != nullptr) return Fail("the DLL exports a name", name);
  if (GetProcAddress(dll, MAKEINTRESOURCEA(7)) != nullptr) return Fail("ordinal 7 is exported");
  mode6(FALSE);
  mode8(TRUE);

  char windows[MAX_PATH + 1] = {};
  if (GetWindowsDirectoryA(windows, 64) == 0) return Fail("GetWindowsDirectoryA failed");
  const std::string dest = argv[1];
  char output[256];
  // A missing archive: non-zero, and the message says why.
  std::string line = "e -mcw" + std::string(windows) + " \"" + dest + "\\NO-SUCH.LZH\" \"" + dest + "\\none\\\"";
  output[0] = '\0';
  if (command(nullptr, line.c_str(), output, sizeof output) == 0 || output[0] == '\0')
    return Fail("a missing archive did not fail with a message", line);
  for (int i = 2; i < argc; ++i) {
    const std::string archive = argv[i];
    // The updater's form: e -mcw<Windows folder> "<source><name>" "<destination>\"
    line = "e -mcw" + std::string(windows) + " \"" + archive + "\" \"" + dest + "\\" + Stem(archive) + "\\\"";
    output[0] = '\0';
    const int result = command(nullptr, line.c_str(), output, sizeof output);
    if (result != 0) return Fail(("command returned " + std::to_string(result) + " for " + line).c_str(), output);
    std::printf("unlha32_load: %s\n", line.c_str());
  }
  FreeLibrary(dll);
  return 0;
}
