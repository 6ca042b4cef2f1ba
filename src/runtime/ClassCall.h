#pragma once

#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/ModuleCall.h"
#include "runtime/ObjectLife.h"
#include "zovModule.h"

// The runtime's own classes (the wrappers of Lua values): their callbacks
// are no module code, report instead of raising and never throw, so they
// need no module edge.  A record counts as ours only while it holds what it
// was marked with: its fields are writable by modules.
void MarkOwnClass(const RuntimeClass* cls);
bool IsOwnClass(const RuntimeClass* cls);

// Whether `cls` holds all eight fields of `marked`.  The record is eight
// pointers with no padding, so the bytes compare as the fields do; with
// SSE2, sixteen at a time and one branch.
inline bool SameClassRecord(const RuntimeClass* cls, const RuntimeClass& marked) {
#if defined(__SSE2__)
    // 32 bytes on 32-bit targets, 64 on 64-bit ones.
    constexpr std::size_t kVectors = sizeof(RuntimeClass) / sizeof(__m128i);
    static_assert(sizeof(RuntimeClass) % sizeof(__m128i) == 0 && (kVectors == 2 || kVectors == 4),
                  "the record is two or four whole vectors");
    const auto* a = reinterpret_cast<const __m128i*>(cls);
    const auto* b = reinterpret_cast<const __m128i*>(&marked);
    auto differ = [a, b](std::size_t i) { return _mm_xor_si128(_mm_loadu_si128(a + i), _mm_loadu_si128(b + i)); };
    __m128i any = _mm_or_si128(differ(0), differ(1));
    if constexpr (kVectors == 4) any = _mm_or_si128(any, _mm_or_si128(differ(2), differ(3)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
#else
    return std::memcmp(cls, &marked, sizeof(RuntimeClass)) == 0;
#endif
}

// Calls one class callback of `obj` through the module edge, with the
// object kept alive for the whole call: the callback may call back into a
// script that finalises the object's proxy by hand.  Answers the callback's
// answer, or 0 when it raised or failed (`*outcome` tells which).
template <typename F>
int32_t CallClass(lua_State* L, RuntimeObject* obj, const char* callback, F f, bool keepError,
                  ModuleOutcome* outcome = nullptr) {
    bool kept = RetainObject(obj);
    if (IsOwnClass(obj->rtclass)) {
        int32_t answer = f();
        if (outcome) *outcome = ModuleOutcome::Done;
        if (kept) ReleaseObject(L, obj);
        return answer;
    }
    int32_t result = 0;
    ModuleOutcome how = CallModule(L, ModuleSite{obj->rtclass->className, callback}, f, &result, keepError);
    if (how != ModuleOutcome::Done) result = 0;
    if (outcome) *outcome = how;
    if (kept) ReleaseObject(L, obj);
    return result;
}
