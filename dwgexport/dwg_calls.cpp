/*
 * Holds the one process-wide table of DWG library operations, created on first use.
 */
#include "dwg_calls.h"

namespace quarnex {

CdbOps& Cdb() {
    static CdbOps ops;
    return ops;
}

}  // namespace quarnex
