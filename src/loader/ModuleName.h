#pragma once

#include <string>

// The module name of a library path: what lies between the last separator
// and the last ".dll" after it.  False when the path has neither.
bool ModuleNameFromPath(const std::string& path, std::string& name);

// Whether a name given to require stays inside the module directory: no
// ".." segment (either separator), no leading separator, no drive letter.
bool NameStaysInDirectory(const std::string& name);
