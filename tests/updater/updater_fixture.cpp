/*
 * Builds a temporary tree of fake drives and an installation, writes an info.txt package in
 * Shift-JIS, and runs the whole updater in script mode while recording what it asks of the archive
 * library. The constructor installs the drive table, the Windows folder variable and default
 * info.txt lines; the destructor resets the drive table. MakeInstallation, WritePackage and
 * AddFile fill folders before Run. Run wraps each archive library entry in a lambda that logs to
 * archiveCalls, and passes each message box text to onMessage before the script answers it.
 */
#include "updater_fixture.h"

#include "lha/unlha.h"
#include "win32/codepage.h"

namespace ks::test {
namespace {

// Hands each message box text to the hook before the script frontend answers it, so a test can
// change files between a request and its answer.
class HookedFrontend : public ui::forms::ScriptFrontend {
 public:
  HookedFrontend(std::vector<std::string> lines, Sink out, std::function<void(const std::string&)> hook)
      : ScriptFrontend(std::move(lines), std::move(out)), hook_(std::move(hook)) {}
  int MessageBox(const std::string& text, const std::string& caption, unsigned type) override {
    // An empty hook is skipped, so tests that never set onMessage behave as with a plain
    // ScriptFrontend.
    if (hook_) hook_(text);
    return ScriptFrontend::MessageBox(text, caption, type);
  }

 private:
  std::function<void(const std::string&)> hook_;
};

}  // namespace

UpdateWorld::UpdateWorld() {
  // Each letter maps to a folder under the temporary root with a Windows drive type; the run tests
  // show volume requests only for the removable A:.
  win32::SetDriveTable({{'A', Drive('A').string(), DRIVE_REMOVABLE},
                        {'C', Drive('C').string(), DRIVE_FIXED},
                        {'D', Drive('D').string(), DRIVE_FIXED},
                        {'Q', Drive('Q').string(), DRIVE_CDROM}});
  for (char d : {'A', 'C', 'D', 'Q'}) std::filesystem::create_directories(Drive(d));
  setenv("KS_WINDOWS_DIR", (root_.path() / "windows").c_str(), 1);
  std::filesystem::create_directories(root_.path() / "windows");
  lines.fill("");
  lines[0] = "ORVEL V5.5 アップデート";
  lines[15] = "C:\\ORVEL\\";
  lines[16] = "V5.0 L01";
  lines[17] = "0";
  lines[18] = "NULL";
  lines[20] = "BACK.BMP";
  // The two tabs turn into one line break in the notes dialog.
  lines[24] = "注意\t\t二行目";
  const char* names[15] = {"ORVEL LT", "ORVEL STANDARD", "ORVEL PRO", "N4", "N5", "N6", "N7", "N8",
                           "N9", "N10", "N11", "N12", "N13", "N14", "N15"};
  for (int i = 0; i < 15; ++i) lines[26 + i] = names[i];
}

UpdateWorld::~UpdateWorld() { win32::ResetDriveTable(); }

std::filesystem::path UpdateWorld::Drive(char letter) const { return root_.path() / std::string(1, letter); }

void UpdateWorld::MakeInstallation(const Installation& inst) {
  const auto dir = Install();
  std::filesystem::create_directories(dir / "bin");
  if (inst.hostProgram) WriteFile(dir / "bin/orvel2.exe", "host");
  if (inst.plugin) WriteFile(dir / "cmd/Darvex.dll", "plug-in");
  if (!inst.marker.empty()) WriteFile(dir / "emst/07" / inst.marker, "[MARK]\r\n");
  if (inst.ini) {
    std::string ini = "[SYSTEM]\r\n";
    // An empty version or maker leaves its key out entirely, while ST is written even when empty.
    if (!inst.version.empty()) ini += "Version=" + inst.version + "\r\n";
    if (!inst.maker.empty()) ini += "MAKER=" + inst.maker + "\r\n";
    ini += "ST=" + inst.st + "\r\n";
    WriteFile(dir / "bin/orvel2.ini", Sjis(ini));
  }
}

void UpdateWorld::WritePackage(char drive) const {
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  for (const auto& e : entries) text += e + "\r\n";
  WriteFile(Drive(drive) / "info.txt", Sjis(text));
}

void UpdateWorld::AddFile(char drive, const std::string& name, const std::string& content) const {
  WriteFile(Drive(drive) / name, content);
}

std::string UpdateWorld::Run(const std::string& script, char source) {
  std::vector<std::string> scriptLines;
  std::istringstream in(script);
  for (std::string line; std::getline(in, line);) scriptLines.push_back(line);
  std::ostringstream out;
  HookedFrontend ui(std::move(scriptLines), [&out](const std::string& line) { out << line << "\n"; }, onMessage);
  updater::ArchiveLibrary real = updater::BindArchiveLibrary();
  updater::ArchiveLibrary recording;
  // Each wrapper captures real by value and this, logs, then delegates; archiveCalls is never
  // cleared, so calls from several Runs on one world accumulate.
  recording.setMode6 = [this, real](BOOL v) {
    archiveCalls.push_back("6:" + std::to_string(v));
    return real.setMode6(v);
  };
  recording.setMode8 = [this, real](BOOL v) {
    archiveCalls.push_back("8:" + std::to_string(v));
    return real.setMode8(v);
  };
  recording.command = [this, real](void* owner, LPCSTR line, LPSTR buf, DWORD size) {
    // Command lines reach the library in Shift-JIS; logging them as UTF-8 lets tests compare
    // readable text.
    archiveCalls.push_back(win32::SjisToUtf8(line));
    return real.command(owner, line, buf, size);
  };
  // The entry the program uses: the same call, with the run's progress report.
  recording.commandWithProgress = [this, real](void* owner, LPCSTR line, LPSTR buf, DWORD size,
                                               const lha::ExtractProgress& progress) {
    archiveCalls.push_back(win32::SjisToUtf8(line));
    return real.commandWithProgress(owner, line, buf, size, progress);
  };
  // The source is a bare drive such as "D:".
  updater::UpdaterApp app(ui, recording, std::string(1, source) + ":");
  app.Run();
  // The failure marker follows the transcript only when the frontend reports failure, so tests
  // check for its absence.
  return out.str() + (ui.failed() ? "SCRIPT FAILED\n" : "");
}

int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  // Each search resumes one past the last hit, so overlapping matches count: "aa" in "aaa" gives
  // 2.
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace ks::test
