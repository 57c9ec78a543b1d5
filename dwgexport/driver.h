// One export of the open drawing into a DWG file.
#pragma once

#include <cstdint>
#include <string>

namespace quarnex {

// 1 when the export ran to its end (also after a stop on a full disk, which the
// context's disk-full flag tells, and after a failed save, already reported); 0 when it
// could not start or the header could not be written.
int ExportDrawing(const char* output_name);

// What the last export's save left out of the template, by kind and count ("IMAGE 5,
// MULTILEADER 1"); empty when everything was kept. Shown to the user after the save.
const std::string& LeftOutOfTemplate();

// Contents of every collected block, after the element walk.
void WriteBlocks(std::int16_t db);

}  // namespace quarnex
