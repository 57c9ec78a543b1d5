// Helpers shared by the updater tests: temporary folders, files, Shift-JIS literals.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ks::test {

// A fresh folder under the system's temporary folder, removed with its content at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& p, std::string_view content);
std::string ReadFile(const std::filesystem::path& p);
// Every regular file below `root` (relative names), sorted.
std::vector<std::string> ListTree(const std::filesystem::path& root);
// A UTF-8 literal as Shift-JIS bytes.
std::string Sjis(std::string_view utf8);

// An LZH archive of stored (-lh0-) members with level-0 headers, names as given (Shift-JIS).
std::string MakeLzh(const std::vector<std::pair<std::string, std::string>>& members);

// The LZH corpus of the checkout (tests/data/lzh-corpus): archives made by many LHA tools.
std::filesystem::path CorpusDir();

}  // namespace ks::test
