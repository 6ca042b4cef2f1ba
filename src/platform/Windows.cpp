// Module libraries on Windows: kernel32's loader and code-page conversion.
#include <windows.h>

#include "platform/Library.h"
#include "platform/Utf16.h"

namespace platform {
namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 units are wide characters here");

// The reason of the last failed MapLibrary, kept until the next message
// leaves: the thread's last-error value is overwritten by calls in between.
DWORD pendingReason = 0;

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

// The loader adds ".dll" to a file name without an extension; a trailing dot
// tells it not to, so the path is used exactly as given.
std::u16string Unchanged(const std::u16string& path) {
    std::size_t separator = path.find_last_of(u"/\\");
    std::size_t nameStart = separator == std::u16string::npos ? 0 : separator + 1;
    if (path.find(u'.', nameStart) != std::u16string::npos) return path;
    return path + u'.';
}

}  // namespace

LibraryHandle FindMappedLibrary(const std::u16string& path) {
    HMODULE module = GetModuleHandleW(Wide(Unchanged(path)));
    if (module == nullptr) SetLastError(ERROR_SUCCESS);  // not mapped is no failure
    return module;
}

LibraryHandle MapLibrary(const std::u16string& path) {
    HMODULE module = LoadLibraryW(Wide(Unchanged(path)));
    if (module == nullptr) pendingReason = GetLastError();
    return module;
}

ExportAddress FindExport(LibraryHandle library, const char* name) {
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    if (address == nullptr) SetLastError(ERROR_SUCCESS);  // answered by null alone
    return reinterpret_cast<ExportAddress>(reinterpret_cast<void (*)()>(address));
}

std::string LibraryPathOf(const void* address) {
    HMODULE module = nullptr;
    DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, static_cast<LPCWSTR>(address), &module)) return std::string();
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::string();
    return Utf16ToUtf8(std::u16string(reinterpret_cast<const char16_t*>(path), length));
}

void HandOverFailureReason() {
    SetLastError(pendingReason);
    pendingReason = 0;
}

// A buffer of length + 1 zeroed units; UTF-8 never needs more units than it
// has bytes, and the text ends at the first zero unit.
std::u16string Utf8ToUtf16(const char* bytes, std::size_t length) {
    std::u16string buffer(length + 1, u'\0');
    if (length > 0) {
        MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(length), reinterpret_cast<wchar_t*>(&buffer[0]),
                            static_cast<int>(length + 1));
    }
    return buffer.substr(0, buffer.find(u'\0'));
}

std::string Utf16ToUtf8(const std::u16string& text) {
    if (text.empty()) return std::string();
    int size = WideCharToMultiByte(CP_UTF8, 0, Wide(text), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string bytes(size > 0 ? size : 0, '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, Wide(text), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                            nullptr);
    }
    return bytes;
}

}  // namespace platform

// The library's entry point has nothing to do: everything is made on first use.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
