// What the extraction asks of the system, one file per system (posix/, win32/): reading the
// archive (always in binary mode), looking at a place without following a link, and the
// absolute form of the destination. Paths are the layer's host paths (win32/paths.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace ks::lha::sys {

// Opens a file for reading in binary mode; nullptr (errno set) when it cannot be opened.
std::FILE* OpenForReading(const std::string& path);

// The size of an open regular file; nullopt for anything else or when it cannot be told.
std::optional<std::uint64_t> RegularFileSize(std::FILE* file);

// Reads up to `len` bytes at `offset`, leaving the stream where it was; the bytes read, or -1.
long long ReadAt(std::FILE* file, void* buf, std::size_t len, std::uint64_t offset);

enum class Node { kMissing, kFile, kFolder, kLink, kOther };
// What is at `path`, a link itself rather than what it names; nullopt (errno set) when that
// cannot be told.
std::optional<Node> Probe(const std::string& path);

// The absolute form of a folder, links resolved as far as it exists, without a trailing
// separator; a folder that does not exist yet gets the absolute form of the name as given.
// nullopt when the name cannot be resolved.
std::optional<std::string> AbsoluteFolder(const std::string& path);

}  // namespace ks::lha::sys
