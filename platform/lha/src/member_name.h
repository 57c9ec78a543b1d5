// Member names as the archive stores them. liblhasa turns every 0x5C byte of a level 0/1 name
// into a separator (which splits Shift-JIS characters such as "表"), lowers all-capital
// names byte by byte (which changes Shift-JIS characters whose second byte is a capital letter)
// and quietly drops ".." components. We read the stored bytes ourselves from the raw header
// and judge them before anything is written.
#pragma once
#include <lhasa.h>

#include <string>
#include <vector>

namespace ks::lha {

struct MemberName {
  std::vector<std::string> components;  // folders then file name, Shift-JIS bytes
  bool absolute = false;                // leading '/' or a drive letter
  bool parentReference = false;         // a ".." component
};

// The stored name of a header, split into components at '\\' (not a Shift-JIS second byte),
// '/' and 0xFF. Returns false when the raw header cannot be walked.
bool ReadMemberName(const LHAFileHeader& header, MemberName& out);

enum class NameFault {
  kNone,
  kNotShiftJis,  // bytes that are not Shift-JIS characters
  kCharacter,    // a control character, or < > : " | ? * outside double-byte characters
  kTrailing,     // a component that ends in a dot or a space (Windows drops them)
  kDevice,       // a device name, with any extension (CON, CONIN$, NUL.TXT, COM1, LPT9, ...)
};
// Whether a Windows installation can hold every component of the name as a file name.
NameFault JudgeName(const MemberName& name);

// "dir/sub/name" for messages; control characters and bytes that are not Shift-JIS characters
// are shown as '?'.
std::string JoinName(const MemberName& name);

}  // namespace ks::lha
