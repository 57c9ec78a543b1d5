// The extraction's system calls on Linux.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "archive_sys.h"

namespace ks::lha::sys {

std::FILE* OpenForReading(const std::string& path) { return std::fopen(path.c_str(), "rb"); }

std::optional<std::uint64_t> RegularFileSize(std::FILE* file) {
  struct stat st {};
  // Only a regular file has a size here; a pipe, device or folder gives nullopt.
  if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

long long ReadAt(std::FILE* file, void* buf, std::size_t len, std::uint64_t offset) {
  // pread reads at the offset without moving the stream's file position and returns -1 on failure.
  return ::pread(fileno(file), buf, len, static_cast<off_t>(offset));
}

std::optional<Node> Probe(const std::string& path) {
  struct stat st {};
  // lstat does not follow a final link, so a link is reported as kLink and not as what it points
  // to.
  if (::lstat(path.c_str(), &st) != 0) {
    // Only a missing path is kMissing; any other failure gives nullopt with errno left as lstat
    // set it.
    if (errno == ENOENT) return Node::kMissing;
    return std::nullopt;
  }
  if (S_ISLNK(st.st_mode)) return Node::kLink;
  if (S_ISDIR(st.st_mode)) return Node::kFolder;
  if (S_ISREG(st.st_mode)) return Node::kFile;
  return Node::kOther;
}

std::optional<std::string> AbsoluteFolder(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) != nullptr) return std::string(resolved);
  // realpath needs the path to exist; a missing path is made absolute lexically, without resolving
  // links, e.g. "out/../x" under /home/u becomes "/home/u/x".
  if (errno != ENOENT || path.empty()) return std::nullopt;
  std::string absolute = std::filesystem::absolute(path).lexically_normal().string();
  while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  return absolute;
}

}  // namespace ks::lha::sys
