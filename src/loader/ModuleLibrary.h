#pragma once

#include <string>

#include "platform/Library.h"

// One module library mapped in the process.  Never unmapped.
class ModuleLibrary {
public:
    bool Open(const std::string& path);
    platform::ExportAddress GetExport(const std::string& name) const;

private:
    platform::LibraryHandle handle_ = nullptr;
};
