#pragma once

#include <string>
#include <vector>

#include "zovModule.h"

// Every runtime object now alive: the one record that the leak report at
// shutdown and the checked host tables both read.  Kept only when the host
// asked for either (ZOV_LEAKS=1, or ZOV_CHECK set at zovModuleInit), so that
// a normal run pays one test of a flag per object and nothing else.  Once on,
// it stays on: an object made while it was off would be missing from it.
namespace live_objects {

extern bool enabled;
inline bool Enabled() { return enabled; }
// Reads ZOV_LEAKS and ZOV_CHECK; called at zovModuleInit.
void EnableFromEnvironment();

// False when the record has no memory for it: the object must not be
// handed out, or the checks would take it for a forged one.
bool Add(RuntimeObject* obj);
// Forgets an object whose last reference went.  Answers true when the
// record keeps the block in quarantine (poisoned, not reused): the caller
// then must not free it.
bool Retire(RuntimeObject* obj);
// Forgets an object that never was handed out (a failed make).
void Remove(RuntimeObject* obj);
// The live objects in the order they were made.
std::vector<RuntimeObject*> Snapshot();

// Who took an object first through a checked table: the module's load (a
// number the checked tables give), the host function, and the module code
// it was called from.
struct Origin {
    int owner = -1;  // -1: not taken through a checked table
    std::string hostFunction;
    std::string site;
};
bool IsLive(const RuntimeObject* obj);
// Records the origin unless the object has one already.
void SetOrigin(RuntimeObject* obj, int owner, const char* hostFunction, const std::string& site);
const Origin* OriginOf(const RuntimeObject* obj);

// While on, released blocks stay in quarantine with where their last
// reference went; off frees the quarantine.
void SetQuarantine(bool on);
// Where the last reference of a quarantined block went, or null when the
// block is not in quarantine.
const std::string* ReleasedWhere(const RuntimeObject* obj);
// Where a release happens now (the module code running), for quarantine.
void SetReleaseSite(std::string (*describe)());

}  // namespace live_objects
