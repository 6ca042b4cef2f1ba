/*
 * Tracks live runtime objects in one process-wide registry, and can hold released blocks back from
 * reuse. A record enters by Add when its block is made and leaves by Retire, which with the
 * quarantine on also notes the release site and blanks the fields; SetQuarantine(false) frees what
 * was held. Lookups read the same maps without testing `enabled`, and nothing locks, so callers
 * must keep to one thread at a time.
 */
#include "runtime/LiveObjects.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <map>

#include "host/ErrorReporter.h"
#include "runtime/LuaObj.h"

namespace {

struct Entry {
    unsigned long made;
    live_objects::Origin origin;
};

struct Registry {
    std::map<const RuntimeObject*, Entry> objects;  // object -> when it was made, by whom
    std::map<const RuntimeObject*, std::string> quarantine;  // block -> where its last reference went
    unsigned long made = 0;
    bool quarantineOn = false;
    std::string (*describe)() = nullptr;
};

// Never destroyed: a host may shut the runtime down from a destructor of
// its own statics, after ours would have gone.
Registry& Objects() {
    static Registry* registry = new Registry;
    return *registry;
}

// With `anyValue` a non-empty value counts, otherwise just "1": ZOV_CHECK=0 switches recording on,
// ZOV_LEAKS=0 does not.
bool IsSet(const char* name, bool anyValue) {
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    return anyValue ? value[0] != '\0' : std::strcmp(value, "1") == 0;
}

// The block keeps its address taken; its fields read as a released object.
void Poison(RuntimeObject* obj) {
    obj->rtclass = nullptr;
    obj->binding = nullptr;
    obj->refCount = 0;
}

}  // namespace

namespace live_objects {

bool enabled = false;

void EnableFromEnvironment() {
    if (IsSet("ZOV_LEAKS", false) || IsSet("ZOV_CHECK", true)) enabled = true;
}

bool Add(RuntimeObject* obj) {
    if (!enabled) return true;
    Registry& registry = Objects();
    try {
        registry.objects.emplace(obj, Entry{registry.made++, Origin{}});
    } catch (...) {
        return false;
    }
    registry.quarantine.erase(obj);  // a block freed before the quarantine began, now reused
    return true;
}

void Remove(RuntimeObject* obj) {
    if (enabled) Objects().objects.erase(obj);
}

bool Retire(RuntimeObject* obj) {
    if (!enabled) return false;
    Registry& registry = Objects();
    registry.objects.erase(obj);
    if (!registry.quarantineOn) return false;
    try {
        // C++17 evaluates the right side first, so a throw from `describe` leaves no half-made
        // entry in the map.
        registry.quarantine[obj] = registry.describe ? registry.describe() : std::string();
    } catch (...) {
        ReportFormat("ZOV_CHECK: no memory to keep released object 0x%" PRIxPTR
                     " in quarantine: it is freed, and a later use of it may go unrefused",
                     reinterpret_cast<uintptr_t>(obj));
        return false;  // freed as usual
    }
    // Blanked once the entry is in: on the paths that answer false the caller still gets the
    // fields intact.
    Poison(obj);
    return true;
}

std::vector<RuntimeObject*> Snapshot() {
    // The registry's map is ordered by address, so the entries are sorted again by their `made`
    // number.
    std::multimap<unsigned long, RuntimeObject*> byAge;
    for (const auto& [obj, entry] : Objects().objects) byAge.emplace(entry.made, const_cast<RuntimeObject*>(obj));
    std::vector<RuntimeObject*> objects;
    for (const auto& entry : byAge) objects.push_back(entry.second);
    return objects;
}

bool IsLive(const RuntimeObject* obj) { return Objects().objects.count(obj) != 0; }

void SetOrigin(RuntimeObject* obj, int owner, const char* hostFunction, const std::string& site) {
    auto found = Objects().objects.find(obj);
    // The first taker stays: after owner 2 is recorded, a later call with owner 5 changes nothing.
    if (found == Objects().objects.end() || found->second.origin.owner >= 0) return;
    found->second.origin = Origin{owner, hostFunction, site};
}

// The pointer leads into the map's node and dies with the entry, at Retire or Remove.
const Origin* OriginOf(const RuntimeObject* obj) {
    auto found = Objects().objects.find(obj);
    return found == Objects().objects.end() ? nullptr : &found->second.origin;
}

void SetQuarantine(bool on) {
    Registry& registry = Objects();
    registry.quarantineOn = on;
    if (on) return;
    // Just the blocks are freed; Poison has already cleared their binding pointers.
    for (auto& [block, where] : registry.quarantine) FreeRuntimeObject(const_cast<RuntimeObject*>(block));
    registry.quarantine.clear();
}

const std::string* ReleasedWhere(const RuntimeObject* obj) {
    auto found = Objects().quarantine.find(obj);
    return found == Objects().quarantine.end() ? nullptr : &found->second;
}

void SetReleaseSite(std::string (*describe)()) { Objects().describe = describe; }

}  // namespace live_objects
