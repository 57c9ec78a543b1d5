// One export of the open drawing into a DWG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnex {

// How an export ended.
enum class ExportEnd {
    kWritten,     // the whole drawing is in the file under the output name
    kNotStarted,  // no buffers, no layer table, no template, or the header was refused
    kDiskFull,    // the walk stopped on a full disk: nothing replaced the output file
    kNotSaved,    // the library could not save, or stopped taking entities
    kIncomplete,  // saved, but without what the library refused (entities, table entries)
};

struct ExportOutcome {
    ExportEnd end = ExportEnd::kNotStarted;
    std::string cause;         // why the end is not kWritten ("" when it is)
    std::size_t refused = 0;   // entities and table entries the library refused
    bool Written() const { return end == ExportEnd::kWritten; }
};

// Runs one export into `output_name`. Every message the user must see has been shown
// when it returns, except the command's own failure text.
ExportOutcome ExportDrawing(const char* output_name);

// What the last export's save left out of the template, by kind and count ("IMAGE 5,
// MULTILEADER 1"); empty when everything was kept. Shown to the user after the save.
const std::string& LeftOutOfTemplate();

// Contents of every collected block, after the element walk.
void WriteBlocks(std::int16_t db);

}  // namespace quarnex
