// A temporary world for update runs: drive A (a floppy), D (a hard disk), Q (a CD) and C (the
// installation), an installation under C:\ORVEL\, a package in the source folder, and a run of
// the whole program in script mode whose transcript the tests read.
#pragma once
#include <array>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"
#include "ui/forms/script.h"
#include "updater/app.h"
#include "updater/update_run.h"
#include "win32/paths.h"

namespace ks::test {

struct Installation {
  std::string version = "V5.5 L01";  // empty: no Version key
  std::string st = "ORVEL STANDARD 2006";
  std::string maker;                  // empty: no MAKER key
  std::string marker = "bremo1.ini";  // file under emst\07\ (empty: none)
  bool hostProgram = true;
  bool plugin = true;                 // cmd\Darvex.dll
  bool ini = true;
};

class UpdateWorld {
 public:
  UpdateWorld();
  ~UpdateWorld();

  std::filesystem::path Drive(char letter) const;   // Linux folder of a drive
  std::filesystem::path Install() const { return Drive('C') / "ORVEL"; }
  void MakeInstallation(const Installation& inst);

  // info.txt lines 1-41 (UTF-8; written in Shift-JIS), entries after them.
  std::array<std::string, 41> lines;
  std::vector<std::string> entries;
  void WritePackage(char drive) const;
  void AddFile(char drive, const std::string& name, const std::string& content) const;

  // Runs the program with `script` from drive `source`; returns the transcript (UTF-8).
  std::string Run(const std::string& script, char source = 'D');
  // What the archive library was asked (mode settings and command lines), in order.
  std::vector<std::string> archiveCalls;
  // Called for every message box text (Shift-JIS) before it is answered.
  std::function<void(const std::string&)> onMessage;

 private:
  TempDir root_;
};

// Occurrences of `needle` in `text`.
int Count(const std::string& text, const std::string& needle);

}  // namespace ks::test
