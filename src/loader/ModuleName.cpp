#include "loader/ModuleName.h"

bool ModuleNameFromPath(const std::string& path, std::string& name) {
    // A backslash separates only in a path that has no slash at all.
    std::size_t separator = path.rfind('/');
    if (separator == std::string::npos) separator = path.rfind('\\');
    std::size_t extension = path.rfind(".dll");
    bool hasSeparator = separator != std::string::npos;
    bool hasExtension = extension != std::string::npos;
    if (!hasSeparator && !hasExtension) return false;

    std::size_t begin = hasSeparator ? separator + 1 : 0;
    std::size_t end = path.size();
    if (hasExtension && (!hasSeparator || extension > separator)) end = extension;
    name = path.substr(begin, end - begin);
    return true;
}
