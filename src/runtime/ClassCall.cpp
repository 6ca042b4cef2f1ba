/*
 * Keeps up to four class records, each beside a copy of its fields taken at marking, so that a
 * record altered since then stops counting as one of the runtime's own.
 */
#include "runtime/ClassCall.h"

namespace {

// The own classes and the records they were marked with.
constexpr int kOwnClasses = 4;
struct OwnClass {
    const RuntimeClass* cls;
    RuntimeClass marked;
};
OwnClass ownClasses[kOwnClasses];
int ownCount = 0;

}  // namespace

void MarkOwnClass(const RuntimeClass* cls) {
    if (IsOwnClass(cls) || ownCount == kOwnClasses) return;
    ownClasses[ownCount] = OwnClass{cls, *cls};
    ++ownCount;
}

bool IsOwnClass(const RuntimeClass* cls) {
    for (int i = 0; i < ownCount; ++i)
        if (ownClasses[i].cls == cls) return SameClassRecord(cls, ownClasses[i].marked);
    return false;
}
