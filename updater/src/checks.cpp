/*
 * Checks a chosen installation folder F against the package before an update. It tests whether the
 * marker file M sits where this package version expects it, whether one of the host executables is
 * present, whether the installed version recorded in the SYSTEM section of bin\orvel2.ini has its
 * matching plugin file, and which edition code applies. F and M are passed by reference: the
 * destination test may append a backslash to F, and a marker of "NULL" is replaced by a candidate
 * name, and the caller sees both changes. Every ini read goes through ReadSystemValue.
 */
#include "updater/checks.h"

#include <cstdlib>
#include <cstring>

#include "win32/codepage.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/profile.h"

namespace ks::updater {
namespace {

constexpr const char* kV50 = "V5.0 L01";

bool EndsWithSeparator(const std::string& f) {
  // LastSeparator returning npos gives npos + 1 == 0, which never equals the size of a non-empty
  // string, so a path with no separator counts as not ending in one.
  return !f.empty() && win32::LastSeparator(f) + 1 == f.size();
}

// The test with F unchanged; when it fails, F gets a backslash (kept for the rest of the run)
// and the test is repeated.
bool ExistsExtendingF(std::string& F, const std::string& rel) {
  if (win32::PathExists(F + rel)) return true;
  if (!EndsWithSeparator(F)) F += '\\';
  return win32::PathExists(F + rel);
}

bool DestinationTest(std::string& F, const std::string& M, const UpdatePackage& pkg) {
  // The two versions test in opposite senses: for kV50 the folder must exist and already hold
  // emst\07\M, while any other version passes only when pmst\Psymbl_O\M is absent.
  if (pkg.version == kV50) return win32::PathExists(F) && ExistsExtendingF(F, "emst\\07\\" + M);
  if (!win32::PathExists(F)) return true;  // the host program check refuses it
  return !ExistsExtendingF(F, "pmst\\Psymbl_O\\" + M);
}

std::string ReadSystemValue(const std::string& F, const char* key, const char* def, DWORD size) {
  // One extra byte is left for the terminator the API writes, e.g. size 31 gives a 32-byte buffer;
  // the resize to the returned count drops it and the unused tail.
  std::string buffer(size + 1, '\0');
  DWORD n = GetPrivateProfileStringA("SYSTEM", key, def, buffer.data(), size + 1, SystemIniPath(F).c_str());
  buffer.resize(n);
  return buffer;
}

}  // namespace

std::string SystemIniPath(const std::string& F) { return F + "bin\\orvel2.ini"; }

bool MarkerAndDestinationCheck(std::string& F, std::string& M, const UpdatePackage& pkg) {
  if (M != "NULL") return DestinationTest(F, M, pkg);
  // When both candidates fail, M is left as "tarlen1.ini", and EditionCode then takes its MAKER
  // branch.
  M = "bremo1.ini";
  if (DestinationTest(F, M, pkg)) return true;
  M = "tarlen1.ini";
  return DestinationTest(F, M, pkg);
}

bool HostProgramCheck(const std::string& F) {
  if (!win32::PathExists(F)) return false;
  for (const char* exe : {"bin\\orvel2.exe", "bin\\velto.exe", "bin\\SORREL.exe", "bin\\FENWIX.exe"})
    if (win32::PathExists(F + exe)) return true;
  return false;
}

bool VersionCheck(const std::string& F) {
  // The default "9999" matches no listed version, so a missing key or ini file refuses the update.
  const std::string v = ReadSystemValue(F, "Version", "9999", 31);
  const char* plugin = nullptr;
  if (v == "V5.0 L01" || v == "V5.5 L01") plugin = "cmd\\Darvex.dll";
  else if (v == "V4.5 L01") plugin = "cmd\\Pellum.dll";
  else if (v == "V4.0 L01") plugin = "cmd\\Sirvane.dll";
  else if (v == "V3.5 L01") plugin = "cmd\\Tolmac.dll";
  else if (v == "V3.0 L01") plugin = "cmd\\Wendrel.dll";
  else if (v == "V2.0 L01" || v == "V2.1 L01" || v == "V2.2 L01" || v == "V2.3 L01" || v == "V1.0 L01" ||
           v == "V1.5 L01")
    return true;
  else
    return false;
  if (!win32::PathExists(F)) return false;
  if (win32::PathExists(F + plugin)) return true;
  std::string extended = F + "\\";  // local to this check
  return win32::PathExists(extended + plugin);
}

int EditionCode(const std::string& F, const std::string& M, const UpdatePackage& pkg) {
  if (win32::SjisUpper(M) == "TARLEN1.INI") {
    const std::string maker = ReadSystemValue(F, "MAKER", "1", 99);
    // atoi of a missing key gives the default "1", hence edition 0; any other value, including
    // non-numeric text (atoi 0), gives kOtherMaker.
    return std::atoi(maker.c_str()) == 1 ? 0 : kOtherMaker;
  }
  const std::string st = ReadSystemValue(F, "ST", "", 99);
  // The edition is the 1-based index of the first system name, in package order, that occurs
  // anywhere in ST: with names "ABC" then "ABC2", an ST of "ABC2" gives 1.
  for (std::size_t i = 0; i < pkg.systemNames.size(); ++i)
    if (st.find(pkg.systemNames[i]) != std::string::npos) return static_cast<int>(i) + 1;
  return kNoEdition;
}

}  // namespace ks::updater
