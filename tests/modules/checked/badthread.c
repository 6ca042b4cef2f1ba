/* Calls the host from a thread of its own while the script waits. */
#if defined(_WIN32)
#include <windows.h>
#undef GetClassName
#else
#include <pthread.h>
#endif

#define MISUSE_NAME "badthread"
#define MISUSE_CLASS "BadThread"
#include "Misuse.h"

/* Written by the second thread and read by Misuse only after RunThread has waited for that
   thread's end, so it needs no lock. */
static int32_t threadResult;

static void CallHost(void) {
    StringId id = NULL;
    threadResult = host->CreateLuaString("from a thread", &id);
}

#if defined(_WIN32)
static DWORD WINAPI ThreadMain(LPVOID unused) {
    (void)unused;
    CallHost();
    return 0;
}

static void RunThread(void) {
    HANDLE thread = CreateThread(NULL, 0, ThreadMain, NULL, 0, NULL);
    /* Waiting first means CallHost has finished before the handle is closed and threadResult is
       read. */
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
#else
static void* ThreadMain(void* unused) {
    (void)unused;
    CallHost();
    return NULL;
}

static void RunThread(void) {
    pthread_t thread;
    pthread_create(&thread, NULL, ThreadMain, NULL);
    /* The join orders the thread's write before the caller's read. */
    pthread_join(thread, NULL);
}
#endif

static int32_t Misuse(const char* what, const Variant* args, uint32_t argCount) {
    (void)args;
    (void)argCount;
    if (strcmp(what, "thread") != 0) return -1;
    RunThread();
    return threadResult;
}
