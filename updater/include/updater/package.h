// The update package description info.txt: Shift-JIS lines by position (see the README of
// samples/update for an annotated example).
#pragma once
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ks::updater {

inline constexpr std::size_t kMaxEntries = 100;
inline constexpr int kMaxConvertedTabs = 100;

// One line from line 42 on: "volume,kind,name,destination".
struct PackageEntry {
  int volume = 1;
  int kind = 0;             // 1: LZH archive to extract; anything else: a plain file to copy
  std::string name;         // upper case; file name under SourceFolder
  std::string destination;  // folder under the installation, with a trailing backslash
};

struct UpdatePackage {
  std::array<std::string, 15> titleBlock;  // lines 1-15; line 1 is the window title
  std::string defaultFolder;               // line 16
  std::string version;                     // line 17
  std::string masterFlag;                  // line 18
  std::string marker;                      // line 19: marker INI file name or "NULL"
  std::string line20;                      // line 20 (not used)
  std::string background;                  // line 21
  std::string notesBitmap;                 // line 22
  std::string folderBitmap;                // line 23
  std::string confirmBitmap;               // line 24
  std::string notesText;                   // line 25, tabs converted
  std::string folderText;                  // line 26, tabs converted
  std::array<std::string, 15> systemNames; // lines 27-41
  std::vector<PackageEntry> entries;       // lines 42 and after

  const std::string& title() const { return titleBlock[0]; }
};

// A tab becomes CR and the character after it LF, so "first<TAB><TAB>second" shows as two
// lines; at most kMaxConvertedTabs per line.
std::string ConvertNoteTabs(std::string line);

// Parses "%[^,],%[^,],%[^,],%[^,]": four non-empty fields; false for any other line.
bool ParseEntry(std::string_view line, PackageEntry& out);

UpdatePackage ParsePackage(std::string_view content);
// Reads SourceFolder + "info.txt"; a missing file gives an empty package.
UpdatePackage ReadPackage(const std::string& sourceFolder);
// The first line of SourceFolder + "info.txt", or empty (the frame title).
std::string ReadTitle(const std::string& sourceFolder);

// SourceFolder for the folder that holds the program (Windows or Linux form): the folder with
// a trailing separator; a drive root is cut to "A:". A Linux folder that is the root of a drive
// of the drive table counts as that drive's root.
std::string SourceFolderFor(const std::string& programFolder);

}  // namespace ks::updater
