// How a module's entry points leave it, on both systems.
//
// KS_EXPORT marks a function of a library (KS_LIB, TXDWGW32) that other modules call: a
// dynamic symbol on Linux (every module is built with hidden visibility), an exported
// function of the DLL on Windows. The plug-ins' own entry points are not marked: on Linux
// framework/plugin.map, on Windows the module's .def file (framework/win32/*.def) names
// them, so nothing else of a plug-in can be mistaken for an entry point by the host.
//
// KS_CALL is the calling convention of the plug-in entry points that the host calls by
// name (StartCmd, VwCmdSaveFg): __cdecl, the compiler's default for C functions, which the
// host expects of a DLL command (undecorated names on i686; x86_64 has one convention).
// Change it here, and only here, if a host wants another.
#pragma once

#if defined(_WIN32)
#define KS_EXPORT __declspec(dllexport)
#define KS_CALL __cdecl
#else
#define KS_EXPORT __attribute__((visibility("default")))
#define KS_CALL
#endif
