// The Win32 subset in one include.
#pragma once
#include "win32/codepage.h"
#include "win32/fileops.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/types.h"
