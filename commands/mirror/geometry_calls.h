// The geometry library calls of the mirror-move command.
#pragma once

#include "geometry/geometry.h"
