#include <unistd.h>

#include <climits>

#include "ProgramDir.h"

// From the kernel's link to the running program.
std::string ProgramDir() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    path[length] = '\0';
    std::string dir(path);
    std::size_t slash = dir.rfind('/');
    return slash == std::string::npos ? "." : dir.substr(0, slash);
}
