#pragma once

#include <string>

// The module name of a library path: what lies between the last separator
// and the last ".dll" after it.  False when the path has neither.
bool ModuleNameFromPath(const std::string& path, std::string& name);
