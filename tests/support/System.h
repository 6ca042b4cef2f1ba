#pragma once

#include <string>
#include <vector>

// What the tests ask of the operating system, one file per system.

// An export of a module library that the runtime has mapped, or null: lets
// a test read back what a module was handed.
void* MappedExport(const std::string& path, const char* symbol);

// Runs `program` with `args` (no shell in between), standard input read
// from the file `in`, output and errors written to the files `out` and
// `err`.  Answers the exit status, or -1 when it did not exit normally.
// Maps a library once more, so that it stays mapped after the runtime lets
// it go (a test calling a module after its unload); ForgetLibrary undoes it.
void* KeepLibrary(const std::string& path);
void ForgetLibrary(void* library);

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& in,
               const std::string& out, const std::string& err);

// Sets a variable of this process's environment, which programs it runs
// inherit; a null value removes it.
void SetEnvironment(const std::string& name, const char* value);

// The absolute form of an existing path, or the path itself.
std::string RealPath(const std::string& path);
