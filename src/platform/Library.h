#pragma once

#include <string>

// The operating system's side of module libraries.  Free of system types so
// that each system brings its own implementation file.
namespace platform {

using LibraryHandle = void*;
using ExportAddress = void (*)();

// A library already mapped in the process under this path, or null.
LibraryHandle FindMappedLibrary(const std::u16string& path);

// Maps the library; null on failure.  The system's own reason stays
// available to the host (it is not consumed here).
LibraryHandle MapLibrary(const std::u16string& path);

// An export of a mapped library by name, or null.
ExportAddress FindExport(LibraryHandle library, const char* name);

// Called as each message leaves for the host: makes the system's reason for
// the last failed MapLibrary readable there (once), and no stale one.
void HandOverFailureReason();

// The path of the mapped library that holds `address` (code or static
// data), or an empty string.
std::string LibraryPathOf(const void* address);

}  // namespace platform
