// The wait cursor shown while the selection is reflected.
#pragma once

// Sets the wait cursor for its lifetime and restores the previous one at the end.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    unsigned long previous_ = 0;
};
