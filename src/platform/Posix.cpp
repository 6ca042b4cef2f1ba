#include <dlfcn.h>

#include "platform/Library.h"
#include "platform/Utf16.h"

namespace platform {

LibraryHandle FindMappedLibrary(const std::u16string& path) {
    LibraryHandle handle = dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) dlerror();  // not mapped is no failure: drop the reason
    return handle;
}

LibraryHandle MapLibrary(const std::u16string& path) {
    return dlopen(Utf16ToUtf8(path).c_str(), RTLD_NOW | RTLD_LOCAL);
}

ExportAddress FindExport(LibraryHandle library, const char* name) {
    void* address = dlsym(library, name);
    if (address == nullptr) dlerror();  // a missing export is answered by null alone
    ExportAddress result;
    static_assert(sizeof(result) == sizeof(address), "object and function pointers agree");
    __builtin_memcpy(&result, &address, sizeof(result));
    return result;
}

// dlerror() keeps the reason unread until the host reads it.
void HandOverFailureReason() {}

std::string LibraryPathOf(const void* address) {
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return std::string();
    return info.dli_fname;
}

}  // namespace platform
