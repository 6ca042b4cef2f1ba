/*
 * Implements the tests' system calls with the Win32 API. Paths, arguments and library names arrive
 * as UTF-8 and pass through Wide before they reach the wide-character functions. RunProgram joins
 * the quoted arguments into one command line, since CreateProcessW takes no argument array, then
 * waits for the child and answers its exit code.
 */
#include <windows.h>

#include <cstdlib>

#include "support/System.h"

namespace {

std::wstring Wide(const std::string& text) {
    // The first call has no buffer and just measures; the second fills a string of that size.
    // Empty or failed input measures 0 and gives an empty string.
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(size > 0 ? size : 0, L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], size);
    return wide;
}

std::string Narrow(const std::wstring& wide) {
    int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                   nullptr);
    std::string text(size > 0 ? size : 0, '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), &text[0], size, nullptr,
                            nullptr);
    }
    return text;
}

// One argument quoted so that the C runtime's parser hands it back as it is.
std::wstring Quoted(const std::wstring& arg) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote. One backslash and a quote become three
        // backslashes and the quote: two stand for the backslash, the third escapes the quote.
        // Before other characters the run is copied unchanged.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows, so trailing backslashes are doubled; a single one would escape
    // that quote and the argument would run on.
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

HANDLE OpenInherited(const std::string& path, bool write) {
    // The handles must be inheritable, and CreateProcessW must be told to inherit, for the child
    // to use them as its standard streams.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(Wide(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void* MappedExport(const std::string& path, const char* symbol) {
    // GetModuleHandleW adds no reference, so there is nothing to release here.
    HMODULE library = GetModuleHandleW(Wide(path).c_str());
    if (library == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(library, symbol));
}

void* KeepLibrary(const std::string& path) { return LoadLibraryW(Wide(path).c_str()); }

void ForgetLibrary(void* library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& in,
               const std::string& out, const std::string& err) {
    std::wstring commandLine = Quoted(Wide(program));
    for (const std::string& arg : args) commandLine += L" " + Quoted(Wide(arg));

    HANDLE files[3] = {OpenInherited(in, false), OpenInherited(out, true), OpenInherited(err, true)};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = files[0];
    startup.hStdOutput = files[1];
    startup.hStdError = files[2];
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    BOOL started = CreateProcessW(Wide(program).c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process);
    // The child holds its own inherited copies by now, so the parent's are closed whether or not
    // the start succeeded.
    for (HANDLE file : files) {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
    if (!started) return -1;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    bool exited = GetExitCodeProcess(process.hProcess, &status) != 0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exited ? static_cast<int>(status) : -1;
}

std::string RealPath(const std::string& path) {
    wchar_t full[MAX_PATH];
    DWORD length = GetFullPathNameW(Wide(path).c_str(), MAX_PATH, full, nullptr);
    // When the buffer is too small the call answers the size it needs and the buffer holds no
    // usable path, so the input is returned.
    if (length == 0 || length >= MAX_PATH) return path;
    return Narrow(std::wstring(full, length));
}

// Both the C runtime's copy (getenv) and the process's own block, which
// CreateProcessW hands to the child.
void SetEnvironment(const std::string& name, const char* value) {
    // The two calls remove a variable differently: _putenv_s on an empty string,
    // SetEnvironmentVariableA on a null pointer.
    _putenv_s(name.c_str(), value != nullptr ? value : "");
    SetEnvironmentVariableA(name.c_str(), value);
}
