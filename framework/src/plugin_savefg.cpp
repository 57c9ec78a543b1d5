#include "framework/plugin.h"

// Editing plug-ins tell the host that the drawing must be saved after them.
std::int32_t KS_CALL VwCmdSaveFg() { return 1; }
