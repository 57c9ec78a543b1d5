// setup: updates an installed host system from an update package (info.txt and its files in
// the source folder, by default the folder of this program).
//
//   setup [--source FOLDER]                          windows drawn with FLTK, the user answers
//   setup --script FILE [--transcript FILE]          answers from FILE, transcript (UTF-8)
//   setup --window --script FILE [--step-delay S] [--shots FOLDER]
//                                                    real windows, answered from FILE
// Drives (A:, C:, ...) are Linux folders given by KS_DRIVES (see win32/paths.h).
// Exit status: 0 when the program ran to its end, 2 when the script did not fit the screens,
// 3 when no window could be opened.
#include <unistd.h>

// GCC 12 reports a potential null dereference inside CLI11's own string splitting when it is
// inlined here: a false positive in a header we do not own.
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include <CLI/CLI.hpp>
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

namespace {

std::string ProgramFolder(const char* argv0) {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0);
  return self.parent_path().string();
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

  std::ofstream transcriptFile;
  std::ostream* transcript = &std::cout;
  if (!transcriptPath.empty()) {
    transcriptFile.open(transcriptPath, std::ios::binary | std::ios::trunc);
    if (!transcriptFile) {
      std::cerr << "setup: cannot write " << transcriptPath << "\n";
      return 1;
    }
    transcript = &transcriptFile;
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
  auto toTranscript = [transcript](const std::string& line) { *transcript << line << "\n"; };

  if (!scriptPath.empty() && !window) {
    ks::ui::forms::ScriptFrontend ui(std::move(script), toTranscript);
    ks::updater::UpdaterApp app(ui, ks::updater::BindArchiveLibrary(), sourceFolder);
    app.Run();
    return ui.failed() ? 2 : 0;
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
  return ui.failed() ? 2 : 0;
}
