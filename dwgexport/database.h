// The DWG database of one export: created from the template drawing, header variables,
// save and close.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarnex {

// Header values the driver computes from the drawing header and the raster.
struct DwgHeaderValues {
    double extmin[3] = {}, extmax[3] = {};
    double limmin[2] = {}, limmax[2] = {};
    double plimmin[2] = {}, plimmax[2] = {};
    double ltscale = 1;
    double viewsize = 0;
};

// W, H, W2, H2, S of the drawing header; raster width and height when the drawing has a
// raster background.
DwgHeaderValues ComputeHeaderValues(double W, double H, double W2, double H2, double S, bool raster, double RW,
                                    double RH);

// Template path from the host executable's path: two folders up, then CONFIG\ACAD.DWG.
void TemplatePath(const char* executable, char* out, std::size_t size);

// The database handle (also kept in the export context); negative on failure.
std::int16_t CreateDwgDatabase(const char* output_name);
// Overwrites the export's header variables; returns 1 (0 when the library refuses).
int WriteHeaderVariables(std::int16_t db, const DwgHeaderValues& values);
// Before the save: EXTMIN/EXTMAX become the box of every model-space entity (the values of
// ComputeHeaderValues stay when nothing was exported), and the *ACTIVE viewport and
// VIEWCTR/VIEWSIZE are set to show that whole box, so the file opens with the drawing in view.
// Returns 1, or 0 when the library refused one of those steps.
int FitViewToDrawing(std::int16_t db);
// Saves (after FitViewToDrawing; a view it could not fit is noted as refused); a failure
// shows the save-failure message. After a disk-full stop, or once the library stopped taking
// entities, nothing is saved: the output name keeps the old file (or nothing), never a
// drawing cut short. Returns 1 when the file was saved, else 0 with the reason in `failure`.
int SaveDwgDatabase(std::int16_t db, std::string& failure);
// When the library can take nothing more (CDBFault: its temporary file of encoded entities
// could not be written): the save-failure message, once, the library's reason kept as the
// save failure, and the export stops (the continue flag clears). Returns 1 then, else 0.
int StopOnLibraryFault(std::int16_t db);
// Stops the export for a reason of its own (`why`, already shown by the caller): nothing
// more is written and nothing is saved, so the output name keeps the old file.
void StopExport(const std::string& why);
// Ends the database operation and deletes the scratch file; nothing when none is open.
void CloseDwgDatabase();

// The fixed save-failure text (Shift-JIS).
extern const char kSaveFailedText[];

}  // namespace quarnex
