// The DWG library's operations as the export calls them: one table of entry points,
// the library's own by default. Tests put a refusing or counting operation in a slot.
#pragma once

#include "txdwg/cdb.h"

namespace quarnex {

// Holds one entry point per library operation, each starting as the library's own function.
// decltype gives every slot exactly the library function's signature, so a replacement must match
// it argument for argument. Tests swap a single slot for a refusing or counting function, and the
// export reaches the library only through these slots.
struct CdbOps {
    decltype(&CDBNew) New = &CDBNew;
    decltype(&CDBGetAllVariables) GetAllVariables = &CDBGetAllVariables;
    decltype(&CDBSetAllVariables) SetAllVariables = &CDBSetAllVariables;
    decltype(&CDBSave) Save = &CDBSave;
    decltype(&CDBModelExtents) ModelExtents = &CDBModelExtents;
    decltype(&CDBEndOperation) EndOperation = &CDBEndOperation;
    decltype(&CDBLayerTableDefault) LayerTableDefault = &CDBLayerTableDefault;
    decltype(&CDBLayerTableAdd) LayerTableAdd = &CDBLayerTableAdd;
    decltype(&CDBLineTypeTableDefault) LineTypeTableDefault = &CDBLineTypeTableDefault;
    decltype(&CDBLineTypeTableAdd) LineTypeTableAdd = &CDBLineTypeTableAdd;
    decltype(&CDBStyleTableFind) StyleTableFind = &CDBStyleTableFind;
    decltype(&CDBStyleTableGet) StyleTableGet = &CDBStyleTableGet;
    decltype(&CDBStyleTableDefault) StyleTableDefault = &CDBStyleTableDefault;
    decltype(&CDBStyleTableModify) StyleTableModify = &CDBStyleTableModify;
    decltype(&CDBStyleTableAdd) StyleTableAdd = &CDBStyleTableAdd;
    decltype(&CDBVportTableFind) VportTableFind = &CDBVportTableFind;
    decltype(&CDBVportTableGet) VportTableGet = &CDBVportTableGet;
    decltype(&CDBVportTableDefault) VportTableDefault = &CDBVportTableDefault;
    decltype(&CDBVportTableModify) VportTableModify = &CDBVportTableModify;
    decltype(&CDBVportTableAdd) VportTableAdd = &CDBVportTableAdd;
    decltype(&CDBBlockDefault) BlockDefault = &CDBBlockDefault;
    decltype(&CDBBlockAdd) BlockAdd = &CDBBlockAdd;
    decltype(&CDBEntityDefault) EntityDefault = &CDBEntityDefault;
    decltype(&CDBEntityAdd) EntityAdd = &CDBEntityAdd;
    decltype(&CDBFault) Fault = &CDBFault;
};

// Gives the one shared table, a function-local static created on the first call. A slot changed
// through it stays changed for every later call in the process until it is set back.
CdbOps& Cdb();

}  // namespace quarnex
