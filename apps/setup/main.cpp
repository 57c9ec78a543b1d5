// setup: updates an installed host system from an update package (info.txt and its files in
// the source folder, by default the folder of this program).
//
//   setup [--source FOLDER]                          windows drawn with FLTK, the user answers
//   setup --script FILE [--transcript FILE]          answers from FILE, transcript (UTF-8)
//   setup --window --script FILE [--step-delay S] [--shots FOLDER]
//                                                    real windows, answered from FILE
// Drives (A:, C:, ...) are Linux folders given by KS_DRIVES (see win32/paths.h).
// Exit status: 0 when the installation was updated (one line on standard output says so);
// 1 when the update failed or was refused, or the package or the drive table is missing;
// 2 when the script did not fit the screens; 3 when no window could be opened; 4 when the
// program ended without updating (cancelled or closed); 5 when the transcript could not be
// written (whatever the update did; its line is printed too). Every non-zero status comes
// with a line on standard error that names the cause.
#include <sys/stat.h>
#include <unistd.h>

// GCC 12 reports a potential null dereference inside CLI11's own string splitting when it is
// inlined here: a false positive in a header we do not own.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "ui/forms/fltk.h"
#include "ui/forms/script.h"
#include "updater/app.h"
#include "updater/package.h"
#include "win32/codepage.h"
#include "win32/fileops.h"
#include "win32/files.h"
#include "win32/paths.h"

namespace {

std::string ProgramFolder(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0);
  return self.parent_path().string();
}

// A message of the updater on one terminal line (UTF-8).
std::string OneLine(const std::string& sjis) {
  std::string text = ks::win32::SjisToUtf8(sjis);
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The exit status for how the program ended, with its line.
int Finish(const ks::updater::UpdaterApp& app, bool scriptFailed, const std::string& sourceFolder) {
  using ks::updater::UpdateOutcome;
  const UpdateOutcome& o = app.outcome();
  if (scriptFailed) {
    std::cerr << "setup: the script does not fit the screens shown\n";
    return 2;
  }
  switch (o.kind) {
    case UpdateOutcome::kUpdated:
      std::cout << "setup: updated " << ks::win32::SjisToUtf8(app.installFolder()) << " from "
                << ks::win32::SjisToUtf8(sourceFolder) << ": " << o.files << " files replaced or added\n";
      return 0;
    case UpdateOutcome::kFailed:
    case UpdateOutcome::kRefused:
      std::cerr << "setup: update failed: " << OneLine(o.message) << "\n";
      return 1;
    case UpdateOutcome::kCancelled:
      std::cerr << "setup: nothing was updated: " << OneLine(o.message) << "\n";
      return 4;
    case UpdateOutcome::kNotRun:
      break;
  }
  std::cerr << "setup: nothing was updated: the program was closed before the update\n";
  return 4;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App cli{"setup: updates an installed system from an update package"};
  std::string source;
  std::string scriptPath;
  std::string transcriptPath;
  std::string shots;
  bool window = false;
  double stepDelay = 0.5;
  cli.add_option("--source", source, "folder of the update package (default: the program's folder)");
  cli.add_option("--script", scriptPath, "answer the dialogs and message boxes from this file");
  cli.add_option("--transcript", transcriptPath, "write what was shown to this file (default: standard output)");
  cli.add_flag("--window", window, "with --script: show the real windows and answer them from the script");
  cli.add_option("--step-delay", stepDelay, "with --window --script: seconds each dialog stays on screen");
  cli.add_option("--shots", shots, "with --window --script: capture each dialog with xwd into this folder");
  CLI11_PARSE(cli, argc, argv);

  const std::string sourceFolder = ks::updater::SourceFolderFor(source.empty() ? ProgramFolder(argv[0]) : source);
  // Without its description there is no package: say so instead of showing empty dialogs.
  const std::string infoPath = ks::win32::HostPath(sourceFolder + "info.txt");
  const auto info = ks::win32::ReadWholeFile(sourceFolder + "info.txt");
  if (!info) {
    std::cerr << "setup: no update package in " << (source.empty() ? ProgramFolder(argv[0]) : source) << ": "
              << (infoPath.empty() ? sourceFolder + "info.txt" : infoPath) << " cannot be read\n";
    return 1;
  }
  // Windows folders land on Linux folders through the drive table only.
  const std::string defaultFolder = ks::updater::ParsePackage(*info).defaultFolder;
  if (ks::win32::DriveLetterOf(defaultFolder) != 0 && ks::win32::HostPath(defaultFolder).empty()) {
    std::cerr << "setup: the drive of the installation folder " << ks::win32::SjisToUtf8(defaultFolder)
              << " is not in the drive table; set KS_DRIVES (for example KS_DRIVES=\"C=/srv/orvel/c\")\n";
    return 1;
  }

  // The transcript file is written through the safe save at the end (opened now, so a
  // folder that takes no file is told before anything runs). A device or a pipe named as the
  // transcript (/dev/stdout, a terminal) is written as it is, never renamed over; on standard
  // output each line goes out as it comes. Any way, a transcript not written whole ends with
  // status 5.
  ks::win32::SafeFileWriter transcriptFile;
  std::FILE* transcriptDevice = nullptr;
  std::string transcriptText;
  if (!transcriptPath.empty()) {
    struct stat st {};
    const bool device = ::stat(transcriptPath.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    errno = 0;
    const bool opened = device ? (transcriptDevice = std::fopen(transcriptPath.c_str(), "wb")) != nullptr
                               : transcriptFile.Open(transcriptPath);
    if (!opened) {
      const int e = device ? errno : transcriptFile.error();
      std::cerr << "setup: cannot write " << transcriptPath << ": " << std::strerror(e != 0 ? e : EIO) << "\n";
      return 1;
    }
  }
  std::vector<std::string> script;
  if (!scriptPath.empty()) {
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
      std::cerr << "setup: cannot read " << scriptPath << "\n";
      return 1;
    }
    for (std::string line; std::getline(in, line);) script.push_back(line);
  }
  auto toTranscript = [&](const std::string& line) {
    if (transcriptPath.empty())
      std::cout << line << "\n";
    else
      transcriptText += line + "\n";
  };
  auto finish = [&](int status) {
    if (transcriptPath.empty()) {
      std::cout.flush();
      if (std::cout) return status;
      std::cerr << "setup: the transcript could not be written to standard output\n";
      return 5;
    }
    int error = 0;
    if (transcriptDevice != nullptr) {
      errno = 0;
      const bool written = std::fwrite(transcriptText.data(), 1, transcriptText.size(), transcriptDevice) ==
                               transcriptText.size() && std::fflush(transcriptDevice) == 0;
      error = written ? 0 : (errno != 0 ? errno : EIO);
      if (std::fclose(transcriptDevice) != 0 && error == 0) error = errno != 0 ? errno : EIO;
      transcriptDevice = nullptr;
    } else if (!transcriptFile.Write(transcriptText.data(), transcriptText.size()) || !transcriptFile.Commit()) {
      error = transcriptFile.error() != 0 ? transcriptFile.error() : EIO;
    }
    if (error == 0) return status;
    std::cerr << "setup: the transcript " << transcriptPath << " could not be written: " << std::strerror(error) << "\n";
    return 5;
  };

  if (!scriptPath.empty() && !window) {
    ks::ui::forms::ScriptFrontend ui(std::move(script), toTranscript);
    ks::updater::UpdaterApp app(ui, ks::updater::BindArchiveLibrary(), sourceFolder);
    app.Run();
    return finish(Finish(app, ui.failed(), sourceFolder));
  }
  if (!ks::ui::forms::InitFltkForms()) {
    std::cerr << "setup: no display (set DISPLAY, or use --script)\n";
    return 3;
  }
  ks::ui::forms::FltkOptions options;
  if (!scriptPath.empty()) {
    options.scripted = true;
    options.script = std::move(script);
    options.transcript = toTranscript;
  }
  options.step_delay = stepDelay;
  options.shot_folder = shots;
  options.system_language = ks::ui::forms::SystemLanguage::Japanese;  // the updater speaks Japanese only
  ks::ui::forms::FltkFrontend ui(options);
  ks::updater::UpdaterApp app(ui, ks::updater::BindArchiveLibrary(), sourceFolder);
  app.Run();
  return finish(Finish(app, ui.failed(), sourceFolder));
}
