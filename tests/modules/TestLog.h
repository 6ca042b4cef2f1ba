/* The test host's call log, reached from a test module.  The test
 * executable exports zovTestLog; other hosts (the benchmark, zovhost) do
 * not, and the module then logs nothing. */
#ifndef ZOV_TEST_LOG_H
#define ZOV_TEST_LOG_H

typedef void (*TestLogFunc)(const char* entry);

#if defined(_WIN32)
#include <windows.h>
#undef GetClassName /* a slot of the host table, not the system's macro */

/* Looked up in the program's own export table: a DLL cannot import from
 * the executable that loads it. */
static inline TestLogFunc TestLogger(void) {
    static int looked;
    static TestLogFunc logger;
    if (!looked) {
        logger = (TestLogFunc)(void (*)(void))GetProcAddress(GetModuleHandleW(NULL), "zovTestLog");
        looked = 1;
    }
    return logger;
}
#else
extern void zovTestLog(const char* entry) __attribute__((weak));
static inline TestLogFunc TestLogger(void) { return zovTestLog; }
#endif

static inline int TestLogAvailable(void) { return TestLogger() != 0; }

static inline void TestLog(const char* entry) {
    TestLogFunc logger = TestLogger();
    if (logger) logger(entry);
}

#endif /* ZOV_TEST_LOG_H */
