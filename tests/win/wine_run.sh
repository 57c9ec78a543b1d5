#!/usr/bin/env bash
# Runs one Windows program under wine64 with the prefix and wineserver of the run
# (WINEPREFIX, set by scripts/windows.sh). Debian's wine64 package keeps its loader in
# /usr/lib/wine (the wrappers in /usr/bin come with the package wine, not needed here). Wine's own chatter is dropped; the program's
# output and exit status are kept.
set -euo pipefail
: "${WINEPREFIX:?wine_run: WINEPREFIX is not set (scripts/windows.sh sets it)}"
export WINEDEBUG=${WINEDEBUG:--all}
exec "${KS_WINE64:-/usr/lib/wine/wine64}" "$@"
