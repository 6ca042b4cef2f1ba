#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

// Every message leaves the runtime through here: to the host's zovDoError, or,
// when asked and something can catch it, as a Lua error.
class ErrorReporter {
public:
    static constexpr std::size_t kMessageSize = 256;

    static ErrorReporter* Instance();

    void Report(const char* message);
    // Returns only when the message was reported instead of raised.
    void Raise(const char* message, bool raise);
    // For functions Lua called: raises on the state Lua passed them, which
    // always has a protected call below it.
    [[noreturn]] void RaiseOn(lua_State* L, const char* message);

private:
    ErrorReporter() = default;
};

// Reports a refused call and answers 0, the failure answer of host functions.
int32_t Refuse(const char* message);

// Formats into a 256-byte buffer (cut to 255 bytes, NUL-terminated) and
// reports.  The format is always a literal of ours; outside texts are arguments.
void ReportFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Formats into `buffer` (kMessageSize bytes) with the same rule.
void FormatMessage(char* buffer, const char* format, ...) __attribute__((format(printf, 2, 3)));
