// Checks that the chosen folder holds an installation this package may update, and the
// installed edition. F (the run's copy of the installation folder) may get a trailing
// backslash on the way; M (the marker file name) may be replaced.
#pragma once
#include <string>

#include "updater/package.h"

namespace ks::updater {

inline constexpr int kNoEdition = -1;
inline constexpr int kOtherMaker = 99;

// The installed system's INI file under F.
std::string SystemIniPath(const std::string& F);

bool MarkerAndDestinationCheck(std::string& F, std::string& M, const UpdatePackage& pkg);
bool HostProgramCheck(const std::string& F);
bool VersionCheck(const std::string& F);
// 0..15, kOtherMaker, or kNoEdition.
int EditionCode(const std::string& F, const std::string& M, const UpdatePackage& pkg);

}  // namespace ks::updater
