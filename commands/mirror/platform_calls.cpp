#include "platform_calls.h"

// The host runs without a screen here and the platform layer has no cursors, so the
// wait cursor is not shown; the reflection itself is not affected.
WaitCursor::WaitCursor() = default;
WaitCursor::~WaitCursor() = default;
