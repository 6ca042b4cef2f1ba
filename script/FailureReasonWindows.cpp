#include <windows.h>

#include "FailureReason.h"

// The runtime leaves the code of a failed load as the thread's last error
// right before the message it reports, and no code before any other.
const char* TakeFailureReason() {
    static char reason[512];
    DWORD code = GetLastError();
    SetLastError(ERROR_SUCCESS);
    if (code == ERROR_SUCCESS) return nullptr;
    wchar_t wide[256];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, wide,
                                  sizeof wide / sizeof wide[0], nullptr);
    while (length > 0 && (wide[length - 1] == L'\r' || wide[length - 1] == L'\n' || wide[length - 1] == L' ')) {
        --length;
    }
    int size = length > 0 ? WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), reason,
                                                 sizeof reason - 1, nullptr, nullptr)
                          : 0;
    if (size <= 0) {
        wsprintfA(reason, "system error %lu", static_cast<unsigned long>(code));
    } else {
        reason[size] = '\0';
    }
    return reason;
}
