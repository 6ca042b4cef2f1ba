#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "zovModule.h"

struct ModuleSite;

// The record of one module handed a checked table: what it holds, for the
// checks and for its report at unload.  Objects themselves are in the live
// record (runtime/LiveObjects); this keeps only what is the module's.
struct CheckedModule {
    // Failed: its load failed after it made something that may still call.
    enum class Phase { Free, Loaded, Failed, Unloaded, ShutDown };

    std::string name;
    Phase phase = Phase::Free;
    int load = -1;  // which load of a checked module this is, as object origins name it
    std::map<const RuntimeObject*, int32_t> held;     // references it took
    std::map<StringId, int32_t> strings;              // counts it took
    std::set<StringId> deleted;                       // ids whose last count it gave back
    std::set<const char*> classNames;                 // of the classes it made objects of
    // False once a record above failed for memory: it then stops, a release
    // of what the module seems not to hold is let through, and the unload
    // reports nothing.
    bool complete = true;

    void Reset(const std::string& module, int loadNumber);
};

namespace checked_modules {

CheckedModule& Entry(int index);
int EntryCount();
std::thread::id& ScriptThread();

// Where module code runs now, as reports print it: `in getProperty of
// class "Counter"`, `in zovLoad of module "counter"`, or `outside any
// module code`.
std::string DescribeSite();
// `getProperty of class "Counter"`.
std::string SiteName(const ModuleSite& site);
// Whether a class callback (not an entry point) runs now.
bool InClassCallback();

// Reports the objects, wrappers and strings the module still holds.
void ReportHeld(int index);

}  // namespace checked_modules
