/*
 * Plain string work on library paths and script-given names: one function cuts a module name out
 * of a path, the other vets a name before the loader joins it to the module directory.
 */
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
    // A ".dll" before the last separator belongs to a directory: "a.dll/b" gives "b", while
    // "mods/x.dll" gives "x".
    if (hasExtension && (!hasSeparator || extension > separator)) end = extension;
    name = path.substr(begin, end - begin);
    return true;
}

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool NameStaysInDirectory(const std::string& name) {
    if (!name.empty() && IsSeparator(name[0])) return false;
    if (name.size() >= 2 && IsLetter(name[0]) && name[1] == ':') return false;
    std::size_t begin = 0;
    // Segments are compared whole, so "a/../b" is refused while "a..b" passes.
    while (begin <= name.size()) {
        std::size_t end = begin;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        if (name.compare(begin, end - begin, "..") == 0) return false;
        begin = end + 1;
    }
    return true;
}
