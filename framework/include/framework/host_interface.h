// KS_LIB: the host application library as the plug-ins see it.
//
// Results are 32-bit integers; element, mark and box handles are 32-bit, 0 = none.
// Texts are Shift-JIS, zero-terminated.
#pragma once

#include <cstdint>

#include "framework/element_record.h"
#include "framework/events.h"

#if defined(KS_LIB_BUILD)
#define KS_API extern "C" __attribute__((visibility("default")))
#else
#define KS_API extern "C"
#endif

// Set-up
KS_API std::int32_t KsSetPara(std::uint32_t hwnd, KsParaBlock* block);
KS_API std::int32_t KsGetEPS(double* eps);
KS_API std::int32_t KsGetEPSANGLE(double* eps_angle);
KS_API double KsGetCursorArea();

// Texts and questions
KS_API std::int32_t VwGetCmdMessage(std::uint32_t module, std::int32_t id, char* buf, std::int32_t size);
KS_API std::int32_t VwDspMessage(std::int32_t id);
KS_API std::int32_t Ksprintf(char* buf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
KS_API std::int32_t KsYN(std::int32_t a, std::int32_t b, const char* text);
KS_API std::int32_t KsYNC(std::int32_t a, std::int32_t b, const char* text);

// Command parameters and events
KS_API std::int32_t KsCmdParaGet(const char* section, const char* key, const char* def, char* value);
KS_API std::int32_t KsCmdParaSet(const char* section, const char* key, const char* value);
KS_API std::int32_t KsCmdParaSave();
KS_API std::int32_t KsGET_EVENT(KsEvent* ev);

// Lock
KS_API std::int32_t KsLOCK_DB();
KS_API std::int32_t KsUNLOCK_DB();
