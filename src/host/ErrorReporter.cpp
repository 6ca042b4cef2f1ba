/*
 * Two ways out for a message: Report hands it to the host, and Raise turns it into a Lua error,
 * falling back to Report when the script context cannot raise. Refuse and ReportFormat are
 * shortcuts that end in Report; the formatting helpers fill a fixed buffer owned by the caller.
 */
#include "host/ErrorReporter.h"

#include <cstdarg>
#include <cstdio>

#include <lua.hpp>

#include "host/ScriptContext.h"
#include "platform/Library.h"
#include "zovScript.h"

ErrorReporter* ErrorReporter::Instance() {
    static ErrorReporter instance;
    return &instance;
}

void ErrorReporter::Report(const char* message) {
    platform::HandOverFailureReason();
    zovDoError(message);
}

void ErrorReporter::Raise(const char* message, bool raise) {
    // A raise with no protected call of ours below it would abort the host.
    if (raise && ScriptContext::Instance()->CanRaise()) ScriptContext::Instance()->RaiseError(message);
    Report(message);
}

void ErrorReporter::RaiseOn(lua_State* L, const char* message) {
    // Lua copies the text here, so a message in a stack buffer survives the jump that lua_error
    // makes.
    lua_pushstring(L, message);
    lua_error(L);
    __builtin_unreachable();
}

int32_t Refuse(const char* message) {
    ErrorReporter::Instance()->Report(message);
    return 0;
}

static void FormatInto(char* buffer, const char* format, va_list args) {
    // A 300-character result keeps its first 255 characters.
    std::vsnprintf(buffer, ErrorReporter::kMessageSize, format, args);
    buffer[ErrorReporter::kMessageSize - 1] = '\0';
}

void FormatMessage(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    FormatInto(buffer, format, args);
    va_end(args);
}

void ReportFormat(const char* format, ...) {
    char buffer[ErrorReporter::kMessageSize];
    va_list args;
    va_start(args, format);
    FormatInto(buffer, format, args);
    va_end(args);
    ErrorReporter::Instance()->Report(buffer);
}
