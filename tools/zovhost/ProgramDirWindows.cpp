/*
 * Finds the program's directory by cutting its full path at the last separator of either kind.
 */
#include <windows.h>

#include "ProgramDir.h"

std::string ProgramDir() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // A path that does not fit is cut short and gives MAX_PATH.
    if (length == 0 || length >= MAX_PATH) return ".";
    char bytes[4 * MAX_PATH];
    int size = WideCharToMultiByte(CP_UTF8, 0, path, static_cast<int>(length), bytes, sizeof bytes, nullptr, nullptr);
    if (size <= 0) return ".";
    std::string dir(bytes, size);
    std::size_t separator = dir.find_last_of("\\/");
    return separator == std::string::npos ? "." : dir.substr(0, separator);
}
