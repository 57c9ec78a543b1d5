// The minimum drawing every new database starts from: the generator of ACAD.DWG writes it.
#pragma once

#include "model.h"

namespace txdwg {

// Line type "CONTINUOUS", layer "0", text style "STANDARD", viewport "*ACTIVE", dimension
// style "STANDARD", application "ACAD", empty model and paper space.
Drawing MakeTemplateDrawing();

}  // namespace txdwg
