#include "runtime/LiveObjects.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace {

struct Registry {
    std::map<RuntimeObject*, unsigned long> objects;  // object -> when it was made
    unsigned long made = 0;
    bool complete = true;  // false after a failed insert
};

Registry& Objects() {
    static Registry registry;
    return registry;
}

}  // namespace

namespace live_objects {

bool Enabled() {
    static const bool enabled = [] {
        const char* value = std::getenv("ZOV_LEAKS");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

void Add(RuntimeObject* obj) {
    if (!Enabled()) return;
    Registry& registry = Objects();
    try {
        registry.objects.emplace(obj, registry.made++);
    } catch (...) {
        registry.complete = false;  // the report then misses this one
    }
}

void Remove(RuntimeObject* obj) {
    if (Enabled()) Objects().objects.erase(obj);
}

std::vector<RuntimeObject*> Snapshot() {
    std::multimap<unsigned long, RuntimeObject*> byAge;
    for (const auto& [obj, made] : Objects().objects) byAge.emplace(made, obj);
    std::vector<RuntimeObject*> objects;
    for (const auto& entry : byAge) objects.push_back(entry.second);
    return objects;
}

}  // namespace live_objects
