// kshost --export-list: one export per drawing, each in its own kshost process, as many at
// once as the machine has cores.
#pragma once

namespace kshost {

// argv[1] is "--export-list". Prints a summary line per drawing; returns 0 when every
// drawing was exported, 1 when any failed, 2 for a bad command line.
int RunExportList(int argc, char** argv);

}  // namespace kshost
