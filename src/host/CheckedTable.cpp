// The checked tables.  Each slot validates, then calls the ordinary slot of
// HostTable(); it does no work of its own beyond keeping the module's
// record.  A refused call reports once and answers 0 with nothing written.
#include "host/CheckedTable.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <lua.hpp>

#include "host/CheckedModules.h"
#include "host/ErrorReporter.h"
#include "host/HostTable.h"
#include "host/ScriptContext.h"
#include "runtime/LiveObjects.h"
#include "runtime/LuaObj.h"
#include "runtime/LuaString.h"
#include "runtime/ModuleCall.h"
#include "runtime/ObjectLife.h"
#include "wrappers/LuaTable.h"

namespace {

using Phase = CheckedModule::Phase;

// Only the pointer's value is converted, so a stale or unknown pointer can be printed with PRIxPTR
// without being read.
uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

const RuntimeHostFuncs& Ordinary() { return *HostTable(); }

// One checked call: the module's record and the slot's name.  Trivially
// destructible, so a raise (ReportError) may leave through its frame.
class Call {
public:
    // Binds to the fixed entry of one pool index, so a Call made before a nested call into the
    // module still refers to the same record afterwards.
    Call(int index, const char* slot) : module_(checked_modules::Entry(index)), slot_(slot) {}

    // The format attribute counts the hidden `this` as argument 1, hence 2 for the format and 3
    // for its first value.
    int32_t Refuse(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool Ready();
    bool Object(const RuntimeObject* obj);
    bool String(StringId id);
    bool In(const Variant* value);
    bool Array(const RuntimeObject* target, const Variant* values, uint32_t count);
    bool Count(int32_t count);
    bool Counted(const RuntimeObject* obj);

    // Records what a successful call handed the module.
    void TookObject(RuntimeObject* obj);
    void TookString(StringId id);
    void Took(const Variant* value);
    void TookClass(const RuntimeClass* cls);
    // The record could not keep up for memory: said once per failure.
    void Lost();
    // Gives back the module's reference to `obj`; refuses when it holds none.
    bool Gives(const RuntimeObject* obj);
    // Whether the module holds a count of `id` to give back; reported if not.
    bool HoldsString(StringId id);
    CheckedModule& Module() { return module_; }

private:
    CheckedModule& module_;
    // Points at the string literal the slot passes, so nothing is owned or freed here.
    const char* slot_;
};

// Formats the reason into a fixed buffer, cut to kMessageSize if longer, then reports it behind
// the module and slot names. The answer is 0 so that a slot can return it directly as its failure;
// the bool checks write `Refuse(...) != 0` to turn the same value into false.
int32_t Call::Refuse(const char* format, ...) {
    char what[ErrorReporter::kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(what, sizeof what, format, args);
    va_end(args);
    ReportFormat("%s: %s: %s", module_.name.c_str(), slot_, what);
    return 0;
}

// Must be the first check of a slot: it reads only the module's phase and the thread, while the
// later checks look into runtime records that belong to the script thread.
bool Call::Ready() {
    // The runtime may still call a class's destruct when a proxy outlives
    // the module (a state closed after the shutdown): the class may answer it.
    bool late = module_.phase == Phase::Failed || module_.phase == Phase::Unloaded || module_.phase == Phase::ShutDown;
    if (late && !checked_modules::InClassCallback()) {
        return Refuse(module_.phase == Phase::Failed     ? "called after its load failed"
                      : module_.phase == Phase::Unloaded ? "called after zovUnload returned"
                                                         : "called after zovModuleShutdown") != 0;
    }
    // ScriptThread() holds a default id until NoteScriptThread has run, and that id equals no
    // running thread, so calls are refused here until then.
    if (std::this_thread::get_id() != checked_modules::ScriptThread())
        return Refuse("called from another thread than the one running the script") != 0;
    return true;
}

// Null is the ordinary slot's to refuse.
bool Call::Object(const RuntimeObject* obj) {
    // Liveness is settled before any field is read: `obj->binding` below may be touched only
    // because IsLive answered yes. For a dead pointer the rest of the function works from its
    // address alone.
    if (obj == nullptr || live_objects::IsLive(obj)) {
        // A wrapper holds a value of the state it was made on; a user object
        // makes its proxy again on any state.
        if (obj != nullptr && obj->binding != nullptr && obj->binding->AsUserObj() == nullptr &&
            obj->binding->ref != LuaObj::kNoRef && obj->binding->generation != ScriptContext::Instance()->Generation())
            return Refuse("object 0x%" PRIxPTR " belongs to an earlier Lua state", Address(obj)) != 0;
        return true;
    }
    // A recorded release tells a stale pointer from one that is unknown, which gives the two
    // refusals below.
    if (const std::string* where = live_objects::ReleasedWhere(obj))
        return Refuse("object 0x%" PRIxPTR " was already released (its last reference went %s)", Address(obj),
                      where->c_str()) != 0;
    return Refuse("object 0x%" PRIxPTR " was never made by the runtime", Address(obj)) != 0;
}

// The live table alone decides whether an id passes; `deleted` only chooses the message, telling
// an id this module used up from one that it has no trace of. A null id passes and is left to the
// ordinary slot.
bool Call::String(StringId id) {
    if (id == nullptr || LuaString::IsLive(id)) return true;
    if (module_.deleted.count(id))
        return Refuse("string id 0x%" PRIxPTR " used after its last DeleteLuaString", Address(id)) != 0;
    return Refuse("string id 0x%" PRIxPTR " was never made by the string table", Address(id)) != 0;
}

// Checks a Variant the module hands in. The payload member is read only after the type has picked
// it, and an unknown type is refused because there would be no telling which member is valid. A
// null Variant pointer passes on to the ordinary slot, but a String or Object Variant must carry a
// non-null payload.
bool Call::In(const Variant* value) {
    if (value == nullptr) return true;
    switch (value->type) {
        case VariantVoid: case VariantNull: case VariantBool: case VariantInt32: case VariantDouble: return true;
        case VariantString:
            if (value->payload.stringValue == nullptr) return Refuse("String Variant with a null id") != 0;
            return String(value->payload.stringValue);
        case VariantObject:
            if (value->payload.objectValue == nullptr) return Refuse("Object Variant with a null pointer") != 0;
            return Object(value->payload.objectValue);
        default: return Refuse("Variant with an unknown type code %d", static_cast<int>(value->type)) != 0;
    }
}

// Stops at the first bad element, so one call gives one report: with three arguments and a null
// string id in the second, the third is not looked at. A null array with count 0 is accepted.
// `target` must have passed Object already, as its binding is read here.
bool Call::Array(const RuntimeObject* target, const Variant* values, uint32_t count) {
    if (count > 0 && values == nullptr) return Refuse("argCount %u with a null argument array", count) != 0;
    // A wrapper pushes the arguments on the Lua stack and refuses, reading
    // none, a count that cannot fit there; a class callback reads them all.
    bool wrapper = target != nullptr && target->binding != nullptr && target->binding->AsUserObj() == nullptr;
    // True here means "not examined", not "valid": walking such a count could read past the real
    // array, and the ordinary slot does the refusing.
    if (wrapper && count > LUAI_MAXSTACK) return true;
    for (uint32_t i = 0; i < count; ++i)
        if (!In(&values[i])) return false;
    return true;
}

// A live object at count 0 is in its class's destruct.
bool Call::Counted(const RuntimeObject* obj) {
    // Reads refCount, so callers run Object first.
    if (obj == nullptr || obj->refCount > 0) return true;
    return Refuse("object 0x%" PRIxPTR " is being destroyed: it can no longer be retained or released",
                  Address(obj)) != 0;
}

bool Call::Count(int32_t count) { return count >= 0 || Refuse("negative count %d", static_cast<int>(count)) != 0; }

// The record stops at its first failure: a record with holes would refuse
// releases it missed the references of.
void Call::Lost() {
    // Once this is false the Took functions return early, and Gives and HoldsString let through
    // what they do not find. Only Reset, at the next Claim of this entry, sets it to true again.
    module_.complete = false;
    ReportFormat("%s: %s: no memory to record the call; what the module holds is no longer followed in this load",
                 module_.name.c_str(), slot_);
}

// Adds one reference to the module's tally and notes where the object was taken. The map insertion
// and the site text may both run out of memory; the exception is caught here so that it does not
// travel into the module that called the slot.
void Call::TookObject(RuntimeObject* obj) {
    if (obj == nullptr || !module_.complete) return;
    try {
        ++module_.held[obj];
        // The load number is stored as the owner, and the unload report picks its objects by
        // comparing exactly that number.
        live_objects::SetOrigin(obj, module_.load, slot_, checked_modules::DescribeSite());
    } catch (...) {
        Lost();
    }
}

void Call::TookString(StringId id) {
    if (id == nullptr || !module_.complete) return;
    try {
        ++module_.strings[id];
        // An id that is counted again is in use again, so a later misuse must not be described as
        // following its last delete.
        module_.deleted.erase(id);
    } catch (...) {
        Lost();
    }
}

void Call::TookClass(const RuntimeClass* cls) {
    if (!module_.complete) return;
    try {
        // The set holds the className pointers and compares addresses, not spelling. TookResult
        // and ReportStackChange find the module by this same pointer, so two classes that share a
        // name at different addresses stay apart.
        module_.classNames.insert(cls->className);
    } catch (...) {
        Lost();
    }
}

// Takes one reference out of the record, so it has to be the last check before the real release: a
// refusal after it would leave the record one short.
bool Call::Gives(const RuntimeObject* obj) {
    auto held = module_.held.find(obj);
    if (held != module_.held.end()) {
        // An entry is erased when it reaches zero: 2 becomes 1 and stays, 1 becomes 0 and goes.
        // Being present in `held` therefore means at least one reference, which TookResult and
        // Abandon rely on.
        if (--held->second <= 0) module_.held.erase(held);
        return true;
    }
    if (!module_.complete) return true;
    // Describing the site builds strings and may fail for memory; the handler then gives the same
    // refusal without the site.
    try {
        return Refuse("object 0x%" PRIxPTR " is not held by the module (released %s with no reference of its own)",
                      Address(obj), checked_modules::DescribeSite().c_str()) != 0;
    } catch (...) {
        return Refuse("object 0x%" PRIxPTR " is not held by the module", Address(obj)) != 0;
    }
}

// Only asks, unlike Gives: the count leaves the record in GaveString, after the ordinary delete
// has gone through.
bool Call::HoldsString(StringId id) {
    if (id == nullptr || !module_.complete || module_.strings.count(id) != 0 || !LuaString::IsLive(id)) return true;
    try {
        return Refuse("string id 0x%" PRIxPTR " is not held by the module (deleted %s with no count of its own)",
                      Address(id), checked_modules::DescribeSite().c_str()) != 0;
    } catch (...) {
        return Refuse("string id 0x%" PRIxPTR " is not held by the module", Address(id)) != 0;
    }
}

// Call it only after the ordinary slot succeeded, since the type is read from an output the slot
// has written. Only objects and strings carry something to give back; other types leave the record
// alone.
void Call::Took(const Variant* value) {
    if (value == nullptr) return;
    if (value->type == VariantObject) TookObject(value->payload.objectValue);
    if (value->type == VariantString) TookString(value->payload.stringValue);
}

// Gives back one count of `id` in the record; its last one is remembered.
void GaveString(CheckedModule& module, StringId id) {
    auto found = module.strings.find(id);
    // The decrement happens inside the condition, and only for an id that was found.
    if (found != module.strings.end() && --found->second <= 0) module.strings.erase(found);
    // Others may still hold counts of this id, so it joins `deleted` only once it is dead in the
    // table. That is why callers come here after the actual delete.
    if (LuaString::IsLive(id)) return;
    try {
        // Losing this insertion for memory costs only the more exact message in Call::String, so
        // the record is not marked incomplete.
        module.deleted.insert(id);
    } catch (...) {
    }
}

// A result a class callback of a checked module wrote went to the runtime,
// with the reference or count in it.
// A result that hands out what the module does not hold would be given
// back by the runtime once too often: reported, and taken once more for the
// module, so that nothing changes.
void HandedOutUnheld(CheckedModule& module, const RuntimeClass* cls, const Variant* result) {
    const char* what = result->type == VariantString ? "string id" : "object";
    const void* value = result->type == VariantString ? static_cast<const void*>(result->payload.stringValue)
                                                      : static_cast<const void*>(result->payload.objectValue);
    // The report names the class rather than a slot, because the value left through a callback's
    // result and not through a call into the table.
    ReportFormat("%s: result of a callback of class \"%s\": %s 0x%" PRIxPTR
                 " is not held by the module (handed out with no reference of its own)",
                 module.name.c_str(), cls->className, what, Address(value));
    // The count added here balances the one the runtime will give back. It is not entered in the
    // module's record, which did not hold the value before either.
    if (result->type == VariantString) LuaString::CountAgain(result->payload.stringValue);
    if (result->type == VariantObject) RetainObject(result->payload.objectValue);
}

// Moves the ownership in a callback's result out of the module's record. A module that created one
// string and returns its id from getProperty goes from 1 to 0 here and so has nothing to report
// for it at unload. The first entry that knows the class settles the matter.
void TookResult(const RuntimeClass* cls, const Variant* result) {
    if (cls == nullptr || result == nullptr) return;
    for (int i = 0; i < checked_tables::kPoolSize; ++i) {
        CheckedModule& module = checked_modules::Entry(i);
        // Only free entries are skipped: failed, unloaded and shut down modules may still have
        // class callbacks run, and their results need the same bookkeeping.
        if (module.phase == Phase::Free || module.classNames.count(cls->className) == 0) continue;
        if (result->type == VariantString) {
            StringId id = result->payload.stringValue;
            if (module.complete && module.strings.count(id) == 0 && LuaString::IsLive(id))
                return HandedOutUnheld(module, cls, result);
            GaveString(module, id);
        }
        if (result->type != VariantObject) return;
        RuntimeObject* obj = result->payload.objectValue;
        auto held = module.held.find(obj);
        if (held == module.held.end()) {
            // An object at count 0 is in its destruct and cannot be retained, so HandedOutUnheld,
            // which would retain it, is kept away from it.
            if (module.complete && live_objects::IsLive(obj) && obj->refCount > 0) HandedOutUnheld(module, cls, result);
            return;
        }
        if (--held->second <= 0) module.held.erase(held);
        return;
    }
}

// The slots are plain function pointers with no context argument, so the entry index is built into
// the functions themselves: each E gives a separate set of functions, and the table a module calls
// through tells which module it is.
template <int E>
struct Slots {
    static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
        Call c(E, "HasProperty");
        // The pattern of the slots: Ready, then the target, then the values, joined by || so that
        // the first failure ends the checks with a single report and the ordinary slot is not
        // reached.
        if (!c.Ready() || !c.Object(obj) || !c.In(name)) return 0;
        return Ordinary().HasProperty(obj, name, has);
    }
    static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
        Call c(E, "HasMethod");
        if (!c.Ready() || !c.Object(obj) || !c.In(name)) return 0;
        return Ordinary().HasMethod(obj, name, has);
    }
    static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
        Call c(E, "GetProperty");
        if (!c.Ready() || !c.Object(obj) || !c.In(name)) return 0;
        int32_t ok = Ordinary().GetProperty(obj, name, value);
        // A returned string or object comes with a count the module must give back, so it is
        // recorded, but only on success.
        if (ok) c.Took(value);
        return ok;
    }
    static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
        Call c(E, "SetProperty");
        if (!c.Ready() || !c.Object(obj) || !c.In(name) || !c.In(value)) return 0;
        // Nothing is recorded for `value`: whatever the module held before the call it still has
        // to give back itself.
        return Ordinary().SetProperty(obj, name, value);
    }
    static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
        Call c(E, "InvokeDefault");
        if (!c.Ready() || !c.Object(obj) || !c.Array(obj, args, argCount)) return 0;
        int32_t ok = Ordinary().InvokeDefault(obj, args, argCount, result);
        if (ok) c.Took(result);
        return ok;
    }
    static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                          Variant* result) {
        Call c(E, "Invoke");
        if (!c.Ready() || !c.Object(obj) || !c.In(name) || !c.Array(obj, args, argCount)) return 0;
        int32_t ok = Ordinary().Invoke(obj, name, args, argCount, result);
        if (ok) c.Took(result);
        return ok;
    }
    static int32_t IsUserObject(RuntimeObject* obj, int32_t* isUser) {
        Call c(E, "IsUserObject");
        if (!c.Ready() || !c.Object(obj)) return 0;
        return Ordinary().IsUserObject(obj, isUser);
    }
    static int32_t GetUserData(RuntimeObject* obj, void** userData) {
        Call c(E, "GetUserData");
        if (!c.Ready() || !c.Object(obj)) return 0;
        return Ordinary().GetUserData(obj, userData);
    }
    static int32_t GetClassName(RuntimeObject* obj, const char** name) {
        Call c(E, "GetClassName");
        if (!c.Ready() || !c.Object(obj)) return 0;
        return Ordinary().GetClassName(obj, name);
    }
    static int32_t CreateLuaObject(void* userData, RuntimeClass* cls, RuntimeObject** obj) {
        Call c(E, "CreateLuaObject");
        if (!c.Ready()) return 0;
        int32_t ok = Ordinary().CreateLuaObject(userData, cls, obj);
        // `cls` is not checked here and is read only after the ordinary slot has succeeded and
        // delivered an object.
        if (ok && obj != nullptr && *obj != nullptr) {
            c.TookObject(*obj);
            // From here on the module is known by this class: results and stack changes of the
            // class's callbacks are put down to it.
            c.TookClass(cls);
        }
        return ok;
    }
    static int32_t RetainObject(RuntimeObject* obj) {
        Call c(E, "RetainObject");
        // Counted comes after Object because it reads the object's count.
        if (!c.Ready() || !c.Object(obj) || !c.Counted(obj)) return 0;
        int32_t ok = Ordinary().RetainObject(obj);
        if (ok) c.TookObject(obj);
        return ok;
    }
    // A null object skips Gives and goes to the ordinary slot, like null elsewhere. Gives stands
    // last because it changes the record, so a call refused by the earlier checks leaves the
    // record untouched.
    static int32_t ReleaseObject(RuntimeObject* obj) {
        Call c(E, "ReleaseObject");
        // The record is given back first: the release may run a destruct
        // that calls in again.
        if (!c.Ready() || !c.Object(obj) || !c.Counted(obj) || (obj != nullptr && !c.Gives(obj))) return 0;
        return Ordinary().ReleaseObject(obj);
    }
    static int32_t RegisterGlobalObject(StringId name, RuntimeObject* obj) {
        Call c(E, "RegisterGlobalObject");
        if (!c.Ready() || !c.String(name) || !c.Object(obj)) return 0;
        return Ordinary().RegisterGlobalObject(name, obj);
    }
    static int32_t UnregisterGlobalObject(StringId name, RuntimeObject* owner) {
        Call c(E, "UnregisterGlobalObject");
        if (!c.Ready() || !c.String(name) || !c.Object(owner)) return 0;
        return Ordinary().UnregisterGlobalObject(name, owner);
    }
    static int32_t ReportError(const char* message, int32_t raise) {
        Call c(E, "ReportError");
        if (!c.Ready()) return 0;
        // With `raise` set this call may not return. Keep locals that need a destructor out of
        // this function, as a raise may pass over them.
        return Ordinary().ReportError(message, raise);
    }
    static int32_t CreateTable(RuntimeObject** table) {
        Call c(E, "CreateTable");
        if (!c.Ready()) return 0;
        int32_t ok = Ordinary().CreateTable(table);
        if (ok && table != nullptr) c.TookObject(*table);
        return ok;
    }
    static int32_t IsTable(RuntimeObject* obj, int32_t* isTable) {
        Call c(E, "IsTable");
        if (!c.Ready() || !c.Object(obj)) return 0;
        return Ordinary().IsTable(obj, isTable);
    }
    static int32_t GetTableLength(RuntimeObject* obj, uint32_t* length) {
        Call c(E, "GetTableLength");
        if (!c.Ready() || !c.Object(obj)) return 0;
        return Ordinary().GetTableLength(obj, length);
    }
    static int32_t GetTableActualLength(RuntimeObject* obj, uint32_t* count) {
        Call c(E, "GetTableActualLength");
        if (!c.Ready() || !c.Object(obj)) return 0;
        return Ordinary().GetTableActualLength(obj, count);
    }
    static int32_t Enumerate(RuntimeObject* obj, const Variant* key, Variant* nextKey, Variant* nextValue) {
        Call c(E, "Enumerate");
        if (!c.Ready() || !c.Object(obj) || !c.In(key)) return 0;
        int32_t ok = Ordinary().Enumerate(obj, key, nextKey, nextValue);
        if (ok) {
            // Key and value are recorded separately, since each can be a string or object with its
            // own count. The `key` passed in stays as it was in the record.
            c.Took(nextKey);
            c.Took(nextValue);
        }
        return ok;
    }
    static int32_t EnumerateAll(RuntimeObject* obj, uint32_t count, Variant* keys, Variant* values) {
        Call c(E, "EnumerateAll");
        if (!c.Ready() || !c.Object(obj)) return 0;
        if (count > 0 && (keys == nullptr || values == nullptr))
            return c.Refuse("count %u with a null array", count);
        // The arrays may be larger than the table: only the pairs written
        // are the module's now.
        int32_t ok = Ordinary().EnumerateAll(obj, count, keys, values);
        // Read directly after the call, before another walk can replace the length. With room for
        // 8 pairs and a table of 3, three pairs are recorded and the other five elements are not
        // read; the `i < count` test below keeps the loop inside the arrays.
        uint32_t written = ok ? LuaTable::LastWalkLength() : 0;
        for (uint32_t i = 0; i < written && i < count; ++i) {
            c.Took(&keys[i]);
            c.Took(&values[i]);
        }
        return ok;
    }
    static int32_t IsFunction(RuntimeObject* obj, int32_t* isFunction) {
        Call c(E, "IsFunction");
        if (!c.Ready() || !c.Object(obj)) return 0;
        return Ordinary().IsFunction(obj, isFunction);
    }
    static int32_t CreateLuaString(const char* text, StringId* id) {
        Call c(E, "CreateLuaString");
        if (!c.Ready()) return 0;
        int32_t ok = Ordinary().CreateLuaString(text, id);
        if (ok && id != nullptr) c.TookString(*id);
        return ok;
    }
    static int32_t CreateLuaStrings(const char** texts, int32_t count, StringId* ids) {
        Call c(E, "CreateLuaStrings");
        if (!c.Ready() || !c.Count(count)) return 0;
        int32_t ok = Ordinary().CreateLuaStrings(texts, count, ids);
        // Each element counts separately, so an id that appears twice in the result is held twice
        // and needs two deletes. A failed batch records nothing.
        for (int32_t i = 0; ok && ids != nullptr && i < count; ++i) c.TookString(ids[i]);
        return ok;
    }
    static int32_t GetLuaString(StringId id, const char** text) {
        Call c(E, "GetLuaString");
        if (!c.Ready() || !c.String(id)) return 0;
        return Ordinary().GetLuaString(id, text);
    }
    static int32_t DeleteLuaString(StringId id) {
        Call c(E, "DeleteLuaString");
        if (!c.Ready() || !c.String(id) || !c.HoldsString(id)) return 0;
        int32_t ok = Ordinary().DeleteLuaString(id);
        // Comes after the delete, the reverse of ReleaseObject, because GaveString asks the table
        // whether the id is still live.
        if (ok) GaveString(c.Module(), id);
        return ok;
    }
    static int32_t DeleteLuaStrings(const StringId* ids, int32_t count) {
        Call c(E, "DeleteLuaStrings");
        if (!c.Ready() || !c.Count(count)) return 0;
        // The whole batch is checked before any of it is deleted, so a refusal leaves the strings
        // and the record as they were.
        for (int32_t i = 0; ids != nullptr && i < count; ++i)
            if (!c.String(ids[i]) || !c.HoldsString(ids[i])) return 0;
        // A batch that failed may have deleted some: the record gives back
        // only the counts that went.
        std::vector<int32_t> before;
        try {
            for (int32_t i = 0; ids != nullptr && i < count; ++i) before.push_back(LuaString::CountOf(ids[i]));
        } catch (...) {
            // `before` may now be shorter than the batch; the loop below stops at its size for
            // that reason.
            c.Lost();
        }
        int32_t ok = Ordinary().DeleteLuaStrings(ids, count);
        // After a failure the counts tell what went: an id that had 5 and now has 4 was deleted
        // and leaves the record, while one still at 5 stays in it.
        for (int32_t i = 0; ids != nullptr && i < static_cast<int32_t>(before.size()); ++i)
            if (ok || LuaString::CountOf(ids[i]) < before[i]) GaveString(c.Module(), ids[i]);
        return ok;
    }

    // The initialisers are positional and must follow the field order of RuntimeHostFuncs. Several
    // slots share a signature, such as HasProperty with HasMethod, or IsTable with IsFunction, so
    // swapping them would compile and call the wrong one.
    static RuntimeHostFuncs Table() {
        return RuntimeHostFuncs{HasProperty,      HasMethod,         GetProperty,       SetProperty,
                                InvokeDefault,    Invoke,            IsUserObject,      GetUserData,
                                GetClassName,     CreateLuaObject,   RetainObject,      ReleaseObject,
                                RegisterGlobalObject, UnregisterGlobalObject, ReportError, CreateTable,
                                IsTable,          GetTableLength,    GetTableActualLength, Enumerate,
                                EnumerateAll,     IsFunction,        CreateLuaString,   CreateLuaStrings,
                                GetLuaString,     DeleteLuaString,   DeleteLuaStrings};
    }
};

template <int... E>
const RuntimeHostFuncs* MakePool(std::integer_sequence<int, E...>) {
    // Element E is the table of entry E, and its address is the module's identity for IndexOf. The
    // array is static, so tables already handed out keep their addresses for as long as the
    // program's statics live.
    static const RuntimeHostFuncs pool[] = {Slots<E>::Table()...};
    return pool;
}

const RuntimeHostFuncs* Pool() { return MakePool(std::make_integer_sequence<int, checked_tables::kPoolSize>()); }

// Recognises a table by address, not content. Null, the ordinary table or any other pointer gives
// -1, on which Abandon and Unloaded do nothing, so they may be called for unchecked modules too.
int IndexOf(const RuntimeHostFuncs* table) {
    for (int i = 0; i < checked_tables::kPoolSize; ++i)
        if (table == &Pool()[i]) return i;
    return -1;
}

// Released objects and freed string cells stay out of reuse while a checked
// module is loaded: a stale pointer of its then names nothing live.
void Quarantine(bool on) {
    live_objects::SetQuarantine(on);
    LuaString::QuarantineFreedCells(on);
}

// Failed modules do not count, so they do not keep the quarantine on.
bool AnyLoaded() {
    for (int i = 0; i < checked_tables::kPoolSize; ++i)
        if (checked_modules::Entry(i).phase == Phase::Loaded) return true;
    return false;
}

// An entry for the module: its own earlier one, else a never used one.  An
// unloaded module's entry is no other module's: its library stays mapped,
// and its late calls must still be refused under its own name.
int FreeEntry(const std::string& module) {
    // The first free entry is only remembered while the search goes on, because the module's own
    // entry may come later. With "a" unloaded at 0, a free entry at 1 and "b" unloaded at 2, "b"
    // gets 2 and "c" gets 1. The answer is -1 when neither kind exists.
    int unused = -1;
    for (int i = 0; i < checked_tables::kPoolSize; ++i) {
        const CheckedModule& entry = checked_modules::Entry(i);
        // A loaded entry is in use even if it carries the same name, so a second load alongside it
        // takes another one.
        if (entry.phase == Phase::Loaded) continue;
        if (entry.phase != Phase::Free && entry.name == module) return i;
        if (entry.phase == Phase::Free && unused < 0) unused = i;
    }
    return unused;
}

// The stack change of a class or an entry point of a checked module, named
// with the module.
bool ReportStackChange(const ModuleSite& site, int change) {
    for (int i = 0; i < checked_tables::kPoolSize; ++i) {
        const CheckedModule& entry = checked_modules::Entry(i);
        if (entry.phase != Phase::Loaded) continue;
        // The owner is either a class name, matched by its address, or a module name, matched by
        // its text. The null test keeps a nameless site out of the text comparison.
        bool owns = entry.classNames.count(site.owner) != 0 || (site.owner && entry.name == site.owner);
        if (!owns) continue;
        try {
            ReportFormat("%s: %s returned with the Lua stack changed by %d; restored.", entry.name.c_str(),
                         checked_modules::SiteName(site).c_str(), change);
            // True tells the caller that the change has been reported; false leaves the reporting
            // to it.
            return true;
        } catch (...) {
            return false;  // the edge's own line then
        }
    }
    return false;
}

}  // namespace

namespace checked_tables {

// The variable is read on each call, so a change applies to the next module asked about. Names
// must match exactly: blanks around a comma are not trimmed, and "*" counts only as a whole item.
bool Wanted(const std::string& module) {
    const char* value = std::getenv("ZOV_CHECK");
    if (value == nullptr) return false;
    std::string names = value;
    std::size_t start = 0;
    // For "counter,timer" (13 characters) the items are 0 to 7 and 8 to 13, then start becomes 14
    // and the loop ends. A trailing comma leaves start equal to the size, which substr still
    // accepts; one further and it would throw, so the bound matters.
    while (start <= names.size()) {
        std::size_t end = names.find(',', start);
        if (end == std::string::npos) end = names.size();
        std::string name = names.substr(start, end - start);
        if (name == "*" || name == module) return true;
        start = end + 1;
    }
    return false;
}

const RuntimeHostFuncs* Claim(const std::string& module) {
    int index = FreeEntry(module);
    if (index < 0) {
        ReportFormat("%s: ZOV_CHECK: all %d checked tables are taken by other modules, loaded or unloaded; the "
                     "module gets the ordinary table.",
                     module.c_str(), kPoolSize);
        return nullptr;
    }
    // Grows with each claim, across modules, so objects left from an earlier load of the same
    // module are not charged to the new one.
    static int loads = 0;
    checked_modules::Entry(index).Reset(module, loads++);
    // The hooks are shared by the checked modules and look up the owner themselves, so setting
    // them again on a later claim changes nothing. They and the quarantine are in place before the
    // module receives its table.
    SetStackChangeReporter(ReportStackChange);
    SetResultTaker(TookResult);
    live_objects::SetReleaseSite(checked_modules::DescribeSite);
    Quarantine(true);
    return &Pool()[index];
}

void Abandon(const RuntimeHostFuncs* table) {
    int index = IndexOf(table);
    if (index < 0) return;
    // A module that made classes or kept anything before its load failed may
    // still be called through this table: it stays the module's.
    CheckedModule& entry = checked_modules::Entry(index);
    bool madeSomething = !entry.classNames.empty() || !entry.held.empty() || !entry.strings.empty();
    // Free opens the entry to any module; Failed reserves it for this name and makes Ready refuse
    // calls from outside class callbacks.
    entry.phase = madeSomething ? Phase::Failed : Phase::Free;
    if (!AnyLoaded()) Quarantine(false);
}

void Unloaded(const RuntimeHostFuncs* table) {
    int index = IndexOf(table);
    if (index < 0) return;
    // Runs while the quarantine is still on, before freed objects and string cells may be reused.
    checked_modules::ReportHeld(index);
    // The record itself is kept until the next Reset, since a class callback may still come and
    // use it.
    checked_modules::Entry(index).phase = Phase::Unloaded;
    // With two checked modules loaded, the first unload leaves the quarantine on and the second
    // ends it.
    if (!AnyLoaded()) Quarantine(false);
}

void ShutDown() {
    for (int i = 0; i < kPoolSize; ++i) {
        CheckedModule& entry = checked_modules::Entry(i);
        // Only unloaded entries move on, which changes the reason Ready gives for a late call. A
        // failed one keeps its phase, and with it the message about its failed load.
        if (entry.phase == Phase::Unloaded) entry.phase = Phase::ShutDown;
    }
}

// Must run on the thread that executes scripts: it records the calling thread, and Ready compares
// later calls with it.
void NoteScriptThread() { checked_modules::ScriptThread() = std::this_thread::get_id(); }

}  // namespace checked_tables
