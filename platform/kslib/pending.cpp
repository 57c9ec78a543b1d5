// Host calls whose implementation is still to come: each returns its zero result.
// Entries leave this file as the host library grows.
#include "framework/host_interface.h"

// Each function in this file ignores its arguments, writes nothing through its pointers and
// returns 0 or nullptr. Here the caller's tolerance value stays whatever it held before the call.
std::int32_t KsGetEPS(double*) { return 0; }
std::int32_t KsGetEPSANGLE(double*) { return 0; }
// The cursor area stored by SetTolerances is not consulted; the result is always 0.
double KsGetCursorArea() { return 0; }
// Every question is answered with 0, without consulting the session or the script's answer steps.
std::int32_t KsYN(std::int32_t, std::int32_t, const char*) { return 0; }
std::int32_t KsYNC(std::int32_t, std::int32_t, const char*) { return 0; }
// Parameter reads find nothing and leave the output text as the caller left it. Setting and saving
// parameters both report 0.
std::int32_t KsCmdParaGet(const char*, const char*, const char*, char*) { return 0; }
std::int32_t KsCmdParaSet(const char*, const char*, const char*) { return 0; }
std::int32_t KsCmdParaSave() { return 0; }
// No event is delivered: the KsEvent is left untouched and the result is 0.
std::int32_t KsGET_EVENT(KsEvent*) { return 0; }
std::int32_t KsRMENU_INIT() { return 0; }
std::int32_t KsRMENU_SETMSK(std::int32_t) { return 0; }
std::int32_t KsRMENU_ADDSTRING(std::int32_t, const char*) { return 0; }
std::int32_t KsRMENU_SEPARATOR() { return 0; }
std::int32_t KsRMENU_MODE_ON() { return 0; }
// Property boxes get handle 0, and nothing joins the session's box list that RunCommand checks
// when a command ends.
std::uint32_t KsMAKE_PBOX(const char*) { return 0; }
std::int32_t KsMK_PBOX_RBTN(std::uint32_t, std::int32_t, const char*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t KsINIT_PBOX(std::uint32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t KsSET_PBOX_RBTN(std::uint32_t, std::int32_t, std::int32_t) { return 0; }
std::int32_t KsDEL_PBOX(std::uint32_t) { return 0; }
std::uint32_t KsSEL_PBOX2(KsSerchMask, std::int32_t*, std::int32_t*) { return 0; }
// Locking does not set the session's locked flag, so these two calls never trigger RunCommand's
// check for a database left locked.
std::int32_t KsLOCK_DB() { return 0; }
std::int32_t KsUNLOCK_DB() { return 0; }
// Returns 0 without filling the element or calling WalkStep, so a command that walks the drawing
// this way shows no progress line.
std::uint32_t KsGET_ELEMENT(std::uint32_t, std::int32_t, KsElement*) { return 0; }
std::uint32_t KsAPD_ELEMENT(const KsElement*) { return 0; }
std::int32_t KsCHG_ELEMENT(std::uint32_t, std::int32_t, const KsElement*) { return 0; }
std::int32_t KsDEL_ELEMENT(std::uint32_t, std::int32_t) { return 0; }
std::int32_t KsDEL_ELMS(std::uint32_t) { return 0; }
std::int32_t KsCalcElemRect(std::uint32_t, double*) { return 0; }
std::uint32_t KsGET_TAGVALUE(std::uint32_t) { return 0; }
std::int32_t KsSET_TAGVALUE(std::uint32_t, std::uint32_t) { return 0; }
std::int32_t KsGET_EXBUF(std::uint32_t, void*) { return 0; }
std::int32_t KsSET_EXBUF(std::uint32_t, const void*) { return 0; }
std::int32_t KsGET_FTAGSTR(std::uint32_t, char*) { return 0; }
std::int32_t KsSET_FTAGSTR(std::uint32_t, const char*) { return 0; }
std::uint32_t KsGET_EXTTAGVALUE(std::uint32_t, std::int32_t) { return 0; }
std::int32_t KsSET_EXTTAGVALUE(std::uint32_t, std::int32_t, std::uint32_t) { return 0; }
// Mark handles are 0, and no mark joins S().marks, the list RunCommand reports as not freed.
std::uint32_t KsMARK_MAKE() { return 0; }
std::int32_t KsMARK_FREE(std::uint32_t) { return 0; }
std::int32_t KsSET_MARKINDEX(std::uint32_t, std::uint32_t) { return 0; }
std::uint32_t KsGET_MARKINDEX(std::uint32_t, std::uint32_t) { return 0; }
std::int32_t KsDEL_MARKINDEX(std::uint32_t, std::uint32_t) { return 0; }
std::int32_t KsSET_MARKEXTR(std::uint32_t, std::uint32_t) { return 0; }
std::uint32_t KsGET_MARKEXTR(std::uint32_t, std::uint32_t) { return 0; }
std::int32_t KsDEL_MARKEXTR(std::uint32_t, std::uint32_t) { return 0; }
std::int32_t KsCOUNT_MARKINDEX(std::uint32_t) { return 0; }
std::int32_t KsMARK_CEHCK(std::uint32_t, std::uint32_t) { return 0; }
std::uint32_t KsGET_SYSTEMMARK() { return 0; }
std::int32_t KsSET_SERCHMASK(const KsSerchMask*) { return 0; }
// Searches find nothing and return handle 0.
std::uint32_t KsSERCH_EW(double, double, double, double) { return 0; }
std::uint32_t KsSERCH_TAGSTR(const char*) { return 0; }
std::int32_t KsGET_DB_LAY(void*) { return 0; }
std::uint32_t KsGET_FIRSTMEMBER(std::uint32_t) { return 0; }
std::uint32_t KsGET_NEXTMEMBER(std::uint32_t) { return 0; }
std::int32_t KsGET_MEMBERCOUNT(std::uint32_t) { return 0; }
std::uint32_t KsMAKE_GRP(std::uint32_t) { return 0; }
std::uint32_t KsGET_FGRPHEADER(std::uint32_t) { return 0; }
std::uint32_t KsGET_FGRPMEMBER(std::uint32_t) { return 0; }
std::int32_t KsDSP_ONE(std::uint32_t, std::int32_t) { return 0; }
std::int32_t KsDSP_ONECOL(std::uint32_t, std::int32_t) { return 0; }
std::int32_t KsDSP_MARKCOL(std::uint32_t, std::int32_t) { return 0; }
std::int32_t KsDSP_HILIGHT_ON(std::uint32_t) { return 0; }
std::int32_t KsDSP_HILIGHT_OFF(std::uint32_t) { return 0; }
std::int32_t KsDSP_HILIGHT_MON(std::uint32_t) { return 0; }
std::int32_t KsDSP_HILIGHT_MOFF(std::uint32_t) { return 0; }
std::int32_t KsSET_HILIGHT_COL(std::int32_t, std::int32_t) { return 0; }
std::int32_t KsRUB_ADDELEM(std::int32_t, const KsElement*) { return 0; }
std::int32_t KsRUB_ELEM(const KsElement*) { return 0; }
std::int32_t KsRUB_DSPALL(std::int32_t) { return 0; }
// Creating the temporary database does not set the session's temp_db flag, so RunCommand's check
// for an undestroyed temporary database stays quiet for these calls.
std::int32_t VwTempDBCreate() { return 0; }
std::int32_t VwTempDBDestroy() { return 0; }
std::uint32_t VwTempAddElement(const KsElement*) { return 0; }
std::int32_t VwTempDispOne(std::uint32_t, std::int32_t) { return 0; }
std::int32_t VwTempDispCol(std::int32_t) { return 0; }
std::int32_t VwTempDelAll() { return 0; }
std::int32_t VwTempDelElement(std::uint32_t) { return 0; }
std::uint32_t VwTempMakeMark() { return 0; }
// The header and restriction records passed in are left as the caller filled them.
std::int32_t KsGET_DB_HEAD(KsDbHead*) { return 0; }
std::int32_t KsGetSysIni(const char*, const char*, char*) { return 0; }
std::int32_t KsGetConfigPath(const char*, char*) { return 0; }
// The only pointer result here is nullptr, so a caller reading the system colours has to check for
// it before indexing.
const std::uint32_t* KsGetSysColor() { return nullptr; }
std::int32_t KsSetZumenFg(std::int32_t) { return 0; }
std::int32_t VwRst_CHKRSTR() { return 0; }
std::int32_t VwRst_SYSINFO(KsRstSysInfo*) { return 0; }
// Every host message is answered with 0.
std::intptr_t KsSendHostMessage(std::uint32_t, std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; }
