// What the shared part of the file operations (fileops_common.cpp) asks of the back end.
#pragma once

namespace ks::win32::detail {

// True for a descriptor opened for reading only.
bool OpenedForReadingOnly(int fd);

}  // namespace ks::win32::detail
