// The command body of QUARNEX: settings and options, then the export to the name given
// as the StartCmd argument.
#include <cstring>

#include "context.h"
#include "driver.h"
#include "files.h"
#include "framework/host_interface.h"
#include "framework/plugin.h"
#include "geometry/core.h"
#include "geometry/tolerance.h"
#include "settings/store.h"
#include "cmd_text.h"

void CmdMain() {
    using namespace quarnex;
    SetTextModule(KsModule().module);
    double tolerances[2] = {0, 0};
    KsGetEPS(&tolerances[0]);
    KsGetEPSANGLE(&tolerances[1]);
    KsCAL_INIT(tolerances);
    ComputeOriginShift();
    ReadDwgOptions();
    std::memset(&Settings().working, 0, sizeof Settings().working);
    LoadSettings();
    const char* name = KsModule().argument;
    if (name[0] == '\0') return;
    ExportDrawing(name);
    // A file cut short by a full disk is not left behind.
    if (Ctx().disk_full) RemoveHostFile(Ctx().output_name);
    KsSetZumenFg(0);
}
