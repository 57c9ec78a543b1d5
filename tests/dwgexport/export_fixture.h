// What the export tests share: the plug-in loaded for its string table, message boxes
// and the disk-space query answered by the test, and a fresh export context.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "context.h"
#include "dwg_calls.h"
#include "platform_calls.h"

namespace qtest {

struct Message {
    std::string text, caption;
    unsigned flags;
};

// Messages shown since the last Reset, and the disk: free clusters per query, or a
// countdown after which the disk is full.
struct Recorder {
    std::vector<Message> messages;
    long disk_checks = 0;
    long full_after = -1;  // −1: never full
    int answer = 1;        // IDOK
    bool plenty = false;   // a disk with a million free clusters (else 21 until full)
    void Reset() {
        messages.clear();
        disk_checks = 0;
        full_after = -1;
        answer = 1;
        plenty = false;
    }
};
Recorder& Rec();

// Installs the hooks and the plug-in module (once per process); texts in `language`.
void InstallHooks(int language = 1);
// The plug-in's text of an id in the current language (Shift-JIS).
std::string CmdTextOf(int id);

// Shift-JIS of a UTF-8 text, for expectations written readably.
std::string Sjis(const std::string& utf8);

// Path of the template made by the build; sets the executable path so that the export
// finds it.
std::string UseBuildTemplate();
void UseTemplateFolder(const std::string& install_dir);

}  // namespace qtest
