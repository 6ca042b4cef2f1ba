/* The test program's zovScript.dll on Windows.  The runtime imports its two
 * functions from a DLL of this name, which on Linux the test executable
 * interposes on; here they forward to the executable's own exports. */
#include <windows.h>

struct lua_State;

typedef struct lua_State* (*GetStateFunc)(void);
typedef void (*ReportFunc)(const char* message);

static FARPROC ProgramExport(const char* name) { return GetProcAddress(GetModuleHandleW(NULL), name); }

__declspec(dllexport) struct lua_State* zovGetScriptContext(void) {
    GetStateFunc get = (GetStateFunc)(void (*)(void))ProgramExport("zovGetScriptContext");
    return get ? get() : NULL;
}

__declspec(dllexport) void zovDoError(const char* message) {
    ReportFunc report = (ReportFunc)(void (*)(void))ProgramExport("zovDoError");
    if (report) report(message);
}
