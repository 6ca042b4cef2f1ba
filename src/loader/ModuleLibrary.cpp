/*
 * Opens one library by UTF-8 path, reusing a mapping the process already has before making a new
 * one, and answers export lookups on its handle.
 */
#include "loader/ModuleLibrary.h"

#include "platform/Utf16.h"

bool ModuleLibrary::Open(const std::string& path) {
    std::u16string widePath = platform::Utf8ToUtf16(path.data(), path.size());
    handle_ = platform::FindMappedLibrary(widePath);
    if (handle_ != nullptr) return true;
    handle_ = platform::MapLibrary(widePath);
    return handle_ != nullptr;
}

platform::ExportAddress ModuleLibrary::GetExport(const std::string& name) const {
    return platform::FindExport(handle_, name.c_str());
}
