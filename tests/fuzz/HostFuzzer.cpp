// Fuzzes the host functions: each input is a sequence of slot calls, read
// byte by byte, with fuzzed arguments (Variants of every type code, live
// and dead strings and objects, nulls, counts), made the way a module makes
// them.  After each call the Lua stack must be where it was and every
// object and string the target holds must still count its references.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "FuzzHost.h"

namespace {

// Bounds three things alike: distinct held objects, distinct held strings, and remembered dead
// ids. A further reference to something already held is still accepted when the pool is full.
constexpr std::size_t kPool = 16;
// Invoke counts run from 0 to 8. The arrays for EnumerateAll have one place more, so its counts
// run from 0 to 9.
constexpr uint32_t kMaxArgs = 8;

// Reads the input; past its end every byte reads 0.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool More() const { return at_ < size_; }
    // At the end `at_` stays put and reads give 0, so a step that runs out of input still
    // finishes, with its remaining choices falling to their zero case.
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    // Most significant byte first: the bytes 0, 0, 1, 2 give 258. Bytes missing at the end count
    // as zeros.
    std::uint32_t Word() {
        std::uint32_t w = 0;
        for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
        return w;
    }
    // Takes any bit pattern, so NaNs, infinities and denormals reach the host functions too. The
    // copy through memcpy is the well-defined way to reinterpret the bits.
    double Double() {
        std::uint64_t bits = (std::uint64_t(Word()) << 32) | Word();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // A short NUL-terminated text from the input, in `out` (64 bytes).
    const char* Text(char* out) {
        // At most 47 characters and the terminator, well inside the 64 bytes callers supply.
        std::size_t n = Byte() % 48;
        // Setting the low bit turns 0 into 1, and also 'b' (98) into 'c' (99). The text therefore
        // has exactly n characters.
        for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(Byte() | 1);  // no NUL inside
        out[n] = '\0';
        return out;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// Member names the fuzz module and the prelude's table answer to.
const char* const kNames[] = {"x", "name", "value", "self", "depth", "f", "t", "s", "n", "b", "u", "e", "co",
                              "g", "new", "echo", "call", "get", "set", "walk", "all", "raise", "gc", "keep",
                              "kept", "table", "class", "strings", "global", "fz", "1", ""};

// Values for the target to reach: functions that return, raise, loop and
// reenter; nested tables; a coroutine; the published object.
const char kValues[] =
    "local t = {1, 2, 3, x = 4, [2.5] = 'half', [true] = false}\n"
    "t.self = t\n"
    "fz:keep(0, {f = function(...) return select('#', ...) end, t = t, s = 'text', n = 1.5, b = true,\n"
    "  u = fz, e = function() error('boom') end, co = coroutine.create(function() end),\n"
    "  g = function(o, ...) if type(o) == 'userdata' then return o.x end collectgarbage() return o end,\n"
    "  loop = function() while true do end end, [1] = 'one', [3] = 'three'})\n";

// Plays a module that keeps its own ledger: `objects_` and `strings_` say how many references it
// owns, and each reference is given back exactly once. A reference taken or released without a
// matching ledger change shows up as a failed count check, or as a string or object left over at
// FuzzClose.
class Driver {
public:
    Driver(lua_State* L, const RuntimeHostFuncs* host) : L_(L), h_(host) {
        // Built to look like a released object: a usable class record, but no binding and no
        // references.
        deadObject_.rtclass = &ownClass_;
        deadObject_.binding = nullptr;
        deadObject_.refCount = 0;
    }

    void Run(Bytes& in) {
        Variant table;
        // `kept` hands over an owned reference, whereas the published object is only borrowed, so
        // the second Take retains it first. These two seed the pool, and later steps reach further
        // values through them.
        Module().kept(0, &table);
        Take(table);
        Take(ObjectVariant(Module().published()), true);
        // Stops when the input is used up or after 256 steps, which bounds the time one input can
        // take.
        for (int steps = 0; in.More() && steps < 256; ++steps) {
            // Measured anew for each step, so a failure points at the call that unbalanced the
            // stack.
            int top = lua_gettop(L_);
            Step(in);
            if (lua_gettop(L_) != top) FuzzFail("a host function moved the Lua stack");
            CheckCounts();
        }
        // Has to happen before FuzzClose, which aborts if the string table still has entries or a
        // fuzz object is alive.
        ReleaseAll();
    }

private:
    // ---- what the target holds ----

    RuntimeObject* Retained(RuntimeObject* obj) {
        // Null means no reference was gained, so the caller has nothing to record or give back.
        if (obj != nullptr && h_->RetainObject(obj) == 1) return obj;
        return nullptr;
    }

    static Variant ObjectVariant(RuntimeObject* obj) {
        Variant v;
        v.type = VariantObject;
        v.payload.objectValue = obj;
        return v;
    }

    // Takes over the reference an owning Variant carries.  `borrowed`: the
    // Variant carries none; retain one first.
    void Take(const Variant& v, bool borrowed = false) {
        // Variants of other types, and null pointers, carry no reference and fall through both
        // branches. That lets callers pass any result here without checking its type.
        if (v.type == VariantObject && v.payload.objectValue != nullptr) {
            RuntimeObject* obj = v.payload.objectValue;
            if (borrowed && Retained(obj) == nullptr) return;
            // A full pool refuses only newcomers. The reference is already ours at this point, so
            // it is given back rather than dropped, which would leak it.
            if (objects_.size() >= kPool && objects_.count(obj) == 0) {
                h_->ReleaseObject(obj);
                return;
            }
            // Counts references, not objects: if the same object comes back from two calls its
            // entry reads 2, and ReleaseAll releases it twice.
            ++objects_[obj];
        } else if (v.type == VariantString && v.payload.stringValue != nullptr) {
            StringId id = v.payload.stringValue;
            if (strings_.size() >= kPool && strings_.count(id) == 0) {
                h_->DeleteLuaString(id);
                return;
            }
            ++strings_[id];
        }
    }

    // Changes the ledger only; the caller makes the matching ReleaseObject call. An object that is
    // not in the pool is ignored.
    void DropObject(RuntimeObject* obj) {
        auto it = objects_.find(obj);
        if (it == objects_.end()) return;
        if (--it->second == 0) objects_.erase(it);
    }

    // The ledger side of a deletion the caller has already made. When the last held reference
    // goes, the id moves to `dead_`, from where AnyString can offer it to later calls.
    void DropString(StringId id) {
        auto it = strings_.find(id);
        if (it == strings_.end()) return;
        if (--it->second == 0) {
            strings_.erase(it);
            dead_.push_back(id);
            // Forgets the oldest id, so the list keeps the 16 most recent.
            if (dead_.size() > kPool) dead_.erase(dead_.begin());
        }
    }

    void ReleaseAll() {
        // The walk's key is owned outside both maps, so the loops below would miss it.
        ReleaseWalkKey();
        for (auto& [obj, count] : objects_) {
            for (int i = 0; i < count; ++i) h_->ReleaseObject(obj);
        }
        objects_.clear();
        for (auto& [id, count] : strings_) {
            for (int i = 0; i < count; ++i) h_->DeleteLuaString(id);
        }
        strings_.clear();
    }

    // Each object and string counts at least the references the target holds.
    void CheckCounts() const {
        for (const auto& [obj, count] : objects_) {
            // A lower bound, not equality, because the runtime, the module or Lua may hold
            // references as well. With 2 held here, a count of 3 passes and a count of 1 aborts.
            if (obj->refCount < count) FuzzFail("an object counts fewer references than are held");
        }
        for (const auto& [id, count] : strings_) {
            // A StringId is the address of a cell whose first 32 bits are its reference count.
            // Reading it is valid only while a reference is held, so the dead ids are left out.
            if (reinterpret_cast<const int32_t*>(id)[0] < count)
                FuzzFail("a string counts fewer references than are held");
        }
    }

    // ---- arguments ----

    RuntimeObject* LiveObject(Bytes& in) {
        // Returns before reading a byte, and keeps the modulo below from dividing by zero.
        if (objects_.empty()) return nullptr;
        auto it = objects_.begin();
        // The map is ordered by address, so which object a given byte selects depends on where the
        // allocator placed them.
        std::advance(it, in.Byte() % objects_.size());
        return it->first;
    }

    // Live mostly; sometimes null, or a record the way a dead one looks.
    RuntimeObject* AnyObject(Bytes& in) {
        // Six of the eight outcomes ask for a held object, which is still null when the pool is
        // empty.
        switch (in.Byte() % 8) {
            case 0: return nullptr;
            case 1: return &deadObject_;
            default: return LiveObject(in);
        }
    }

    StringId AnyString(Bytes& in) {
        switch (in.Byte() % 8) {
            case 0: return nullptr;
            case 1: return NeverIssued();
            case 2:
                // Deliberately stale. If its cell was reused, the id may name a live string again,
                // which is why deletions check IsLive first.
                if (!dead_.empty()) return dead_[in.Byte() % dead_.size()];
                return nullptr;
            case 3: {  // an interned member name, held by the target from now on
                StringId id = nullptr;
                h_->CreateLuaString(kNames[in.Byte() % (sizeof kNames / sizeof kNames[0])], &id);
                Variant v;
                v.type = VariantString;
                v.payload.stringValue = id;
                // A failed creation leaves `id` null, which Take ignores. With a full pool and a
                // text not yet held, Take gives the reference back, so the id returned below can
                // be one this target does not hold.
                Take(v);
                return id;
            }
            default: {
                if (strings_.empty()) return nullptr;
                auto it = strings_.begin();
                std::advance(it, in.Byte() % strings_.size());
                return it->first;
            }
        }
    }

    // A borrowed Variant of any type code.
    Variant AnyVariant(Bytes& in) {
        Variant v;
        // Clears the payload too, so the cases that set only a type carry zero bits rather than
        // stack contents.
        std::memset(&v, 0, sizeof v);
        switch (in.Byte() % 12) {
            case 0: v.type = VariantVoid; break;
            case 1: v.type = VariantNull; break;
            case 2:
                v.type = VariantBool;
                // Any 32-bit value, not just 0 and 1, so the runtime also meets unusual truth
                // values.
                v.payload.boolValue = static_cast<int32_t>(in.Word());
                break;
            case 3:
                v.type = VariantInt32;
                v.payload.int32Value = static_cast<int32_t>(in.Word());
                break;
            case 4:
                v.type = VariantDouble;
                v.payload.doubleValue = in.Double();
                break;
            case 5:
            case 6:
            case 7:
                v.type = VariantString;
                v.payload.stringValue = AnyString(in);
                break;
            case 8:
            case 9:
            case 10:
                v.type = VariantObject;
                v.payload.objectValue = AnyObject(in);
                break;
            default:  // codes no Variant may carry
                // Spans -64 to 191: byte 0 gives -64 and byte 255 gives 191. A result that lands
                // on a real code is replaced by 99, since a real object or string code would come
                // with a payload that does not match it.
                v.type = static_cast<int32_t>(in.Byte()) - 64;
                if (v.type >= VariantVoid && v.type <= VariantObject) v.type = 99;
                break;
        }
        return v;
    }

    // A Variant slot for a host function to write, or null.
    Variant* Out(Bytes& in, Variant* slot) {
        // The slot starts as void, so taking it after a call that wrote nothing has no effect. One
        // byte value in sixteen yields null; callers must then test the returned pointer before
        // using the slot.
        std::memset(slot, 0, sizeof *slot);
        slot->type = VariantVoid;
        return in.Byte() % 16 == 0 ? nullptr : slot;
    }

    // ---- one call ----

    void Step(Bytes& in) {
        char text[64];
        Variant name, value, args[kMaxArgs], out, out2;
        int32_t flag = -1;
        switch (in.Byte() % 30) {
            case 0:
            case 1: {
                name = AnyVariant(in);
                RuntimeObject* obj = AnyObject(in);
                int32_t* has = in.Byte() % 16 ? &flag : nullptr;
                if (in.Byte() % 2) h_->HasProperty(obj, &name, has);
                else h_->HasMethod(obj, &name, has);
                break;
            }
            case 2: {
                name = AnyVariant(in);
                RuntimeObject* obj = AnyObject(in);
                Variant* o = Out(in, &out);
                // Only an answer of 1 with a slot passed transfers a reference. Taking in any
                // other case would record one that was not given.
                if (h_->GetProperty(obj, &name, o) == 1 && o) Take(out);
                break;
            }
            case 3: {
                name = AnyVariant(in);
                value = AnyVariant(in);
                h_->SetProperty(AnyObject(in), &name, &value);
                break;
            }
            case 4:
            case 5: {
                bool named = in.Byte() % 2;
                // Drawn even when InvokeDefault is chosen, so both variants consume the input in
                // the same layout.
                name = AnyVariant(in);
                uint32_t count = in.Byte() % (kMaxArgs + 1);
                for (uint32_t i = 0; i < count; ++i) args[i] = AnyVariant(in);
                // A null array can come with a count above zero, a combination the host function
                // has to cope with.
                const Variant* a = in.Byte() % 16 ? args : nullptr;
                RuntimeObject* obj = AnyObject(in);
                Variant* o = Out(in, &out);
                // The arguments stay borrowed: their references remain in the ledger, and only the
                // result is taken.
                int32_t ok = named ? h_->Invoke(obj, &name, a, count, o) : h_->InvokeDefault(obj, a, count, o);
                if (ok == 1 && o) Take(out);
                break;
            }
            case 6: h_->IsUserObject(AnyObject(in), in.Byte() % 16 ? &flag : nullptr); break;
            case 7: {
                void* data = nullptr;
                h_->GetUserData(AnyObject(in), in.Byte() % 16 ? &data : nullptr);
                break;
            }
            case 8: {
                const char* className = nullptr;
                if (h_->GetClassName(AnyObject(in), in.Byte() % 16 ? &className : nullptr) == 1 && className)
                    (void)std::strlen(className);
                break;
            }
            case 9: {
                RuntimeObject* made = nullptr;
                switch (in.Byte() % 5) {
                    // The cases cover a module object, a plain host object, a class without a
                    // name, null user data, and a null class together with a null result slot.
                    // `made` stays null when nothing was created.
                    case 0: made = Module().make(in.Double()); break;
                    case 1: h_->CreateLuaObject(&userData_, &ownClass_, &made); break;
                    case 2: h_->CreateLuaObject(&userData_, &nameless_, &made); break;
                    case 3: h_->CreateLuaObject(nullptr, &ownClass_, &made); break;
                    default: h_->CreateLuaObject(&userData_, nullptr, nullptr); break;
                }
                if (made) Take(ObjectVariant(made));
                break;
            }
            case 10: {
                RuntimeObject* obj = AnyObject(in);
                // A successful retain is itself the new reference, so Take is told it is owned and
                // does not retain again.
                if (h_->RetainObject(obj) == 1) Take(ObjectVariant(obj));
                break;
            }
            case 11: {
                RuntimeObject* obj = AnyObject(in);
                // Null and the dead record go through to ReleaseObject on purpose, to exercise its
                // handling of them. They have no ledger entry, so DropObject does nothing.
                bool refused = obj == nullptr || obj == &deadObject_;
                if (!refused && objects_.count(obj) == 0) break;  // not ours to give back
                // Must pair with the release: if an entry outlived its object, CheckCounts would
                // read a freed record after this step.
                DropObject(obj);
                h_->ReleaseObject(obj);
                break;
            }
            case 12:
            case 13: {
                StringId id = AnyString(in);
                RuntimeObject* obj = AnyObject(in);
                if (in.Byte() % 2) h_->RegisterGlobalObject(id, obj);
                else h_->UnregisterGlobalObject(id, obj);
                break;
            }
            // Generated texts stay far below the 255 characters zovDoError accepts. It also aborts
            // on a null message, so a null text passed on unchanged would end the run.
            case 14: h_->ReportError(in.Byte() % 8 ? in.Text(text) : nullptr, in.Byte() % 2); break;
            case 15: {
                RuntimeObject* table = nullptr;
                h_->CreateTable(in.Byte() % 16 ? &table : nullptr);
                if (table) Take(ObjectVariant(table));
                break;
            }
            case 16: h_->IsTable(AnyObject(in), in.Byte() % 16 ? &flag : nullptr); break;
            case 17:
            case 18: {
                uint32_t length = 0;
                uint32_t* l = in.Byte() % 16 ? &length : nullptr;
                if (in.Byte() % 2) h_->GetTableLength(AnyObject(in), l);
                else h_->GetTableActualLength(AnyObject(in), l);
                break;
            }
            case 19: {
                // From a key the target holds (a walk's last), or any Variant.
                value = in.Byte() % 2 ? walkKey_ : AnyVariant(in);
                RuntimeObject* obj = AnyObject(in);
                Variant* k = Out(in, &out);
                Variant* v = Out(in, &out2);
                if (h_->Enumerate(obj, &value, k, v) == 1) {
                    if (v) Take(out2);
                    if (k) {
                        // The old key is released only after the call, because `value` may be a
                        // copy of it that Enumerate was still reading. If no key slot was passed,
                        // the old key stays and a later step resumes from the same place.
                        ReleaseWalkKey();
                        walkKey_ = out;  // owned by the walk, apart from the pool
                    }
                }
                break;
            }
            case 20: {
                uint32_t count = in.Byte() % (kMaxArgs + 2);
                Variant keys[kMaxArgs + 1], values[kMaxArgs + 1];
                // Fewer pairs than `count` may be written, and the places after them are left
                // untouched. With 3 pairs and a count of 5, the last two places are still void and
                // Take skips them.
                for (auto& v : keys) v.type = VariantVoid;
                for (auto& v : values) v.type = VariantVoid;
                bool arrays = in.Byte() % 16 != 0;
                if (h_->EnumerateAll(AnyObject(in), count, arrays ? keys : nullptr, arrays ? values : nullptr) == 1 &&
                    arrays) {
                    for (uint32_t i = 0; i < count; ++i) {
                        Take(keys[i]);
                        Take(values[i]);
                    }
                }
                break;
            }
            case 21: h_->IsFunction(AnyObject(in), in.Byte() % 16 ? &flag : nullptr); break;
            case 22: {
                StringId id = nullptr;
                const char* t = in.Byte() % 8 ? in.Text(text) : nullptr;
                if (h_->CreateLuaString(t, in.Byte() % 16 ? &id : nullptr) == 1 && id) {
                    Variant v;
                    v.type = VariantString;
                    v.payload.stringValue = id;
                    Take(v);
                }
                break;
            }
            case 23: {
                char texts[4][64];
                const char* list[4];
                // Starts as nulls, so an id that was not written is ignored by Take.
                StringId ids[4] = {};
                // Byte 0 gives -1 and byte 5 gives 4, the size of the arrays. With -1 or 0 the
                // loop that takes the ids does not run.
                int32_t count = static_cast<int32_t>(in.Byte() % 6) - 1;  // -1 .. 4
                for (int i = 0; i < 4; ++i) list[i] = in.Byte() % 8 ? in.Text(texts[i]) : nullptr;
                h_->CreateLuaStrings(list, count, ids);
                for (int32_t i = 0; i < count; ++i) {
                    Variant v;
                    v.type = VariantString;
                    v.payload.stringValue = ids[i];
                    Take(v);
                }
                break;
            }
            case 24: {
                const char* t = nullptr;
                if (h_->GetLuaString(AnyString(in), in.Byte() % 16 ? &t : nullptr) == 1 && t) (void)std::strlen(t);
                break;
            }
            case 25:
            case 26: {
                StringId ids[4];
                int32_t count = in.Byte() % 16 == 0 ? static_cast<int32_t>(in.Byte() % 3) - 1 : 1;
                for (int i = 0; i < 4; ++i) ids[i] = AnyString(in);
                // Only ids the target holds, or ones that are not live at all.
                for (int32_t i = 0; i < count; ++i) {
                    if (ids[i] == nullptr || ids[i] == NeverIssued()) continue;
                    auto held = strings_.find(ids[i]);
                    int before = 0;
                    for (int32_t j = 0; j < i; ++j) before += ids[j] == ids[i];
                    // Deleting a live id the target does not hold would steal someone else's
                    // reference, so it becomes null. An id that is no longer live is left in, to
                    // see the deletion cope with it.
                    if (held == strings_.end() ? IsLive(ids[i]) : before >= held->second) ids[i] = nullptr;
                }
                if (count == 1 && in.Byte() % 2) h_->DeleteLuaString(ids[0]);
                else h_->DeleteLuaStrings(ids, count);
                // Null, dead and never issued ids have no entry, so only references actually held
                // leave the ledger.
                for (int32_t i = 0; i < count; ++i) DropString(ids[i]);
                break;
            }
            // Runs finalisers between calls. Held objects must survive this, and CheckCounts looks
            // at their counts right after the step.
            case 27: lua_gc(L_, LUA_GCCOLLECT, 0); break;
            case 28: {
                // A script step between calls: the module's own callbacks run.
                static const char* const scripts[] = {
                    "fz.value = fz:kept(0)", "fz:knob('all', 4)", "fz:knob('all', 0)", "fz:knob('all', 3)",
                    "fz:knob('getProperty', 1)", "fz:knob('invoke', 2)", "fz:drop(0)", "fz:hook(fz:kept(0).g)",
                    "fz:knob('all', 5)", "fz:kept(0).t[#fz:kept(0).t + 1] = fz:new(1)",
                    "collectgarbage()"};
                // A script that fails to load or raises leaves its message on the stack. Errors
                // are expected here, including the instruction limit, so the message is simply
                // discarded.
                int top = lua_gettop(L_);
                if (luaL_loadstring(L_, scripts[in.Byte() % (sizeof scripts / sizeof scripts[0])]) == LUA_OK)
                    lua_pcall(L_, 0, 0, 0);
                lua_settop(L_, top);
                break;
            }
            default: {
                // A member of the prelude's table, as a new held value.
                RuntimeObject* table = LiveObject(in);
                StringId id = nullptr;
                h_->CreateLuaString(kNames[in.Byte() % (sizeof kNames / sizeof kNames[0])], &id);
                name.type = VariantString;
                name.payload.stringValue = id;
                out.type = VariantVoid;
                if (table && h_->GetProperty(table, &name, &out) == 1) Take(out);
                // This reference was for the lookup only and was not entered in the ledger. If the
                // result is the same string, Take has recorded that reference separately.
                h_->DeleteLuaString(id);
                break;
            }
        }
    }

    // Whether the id is a string table entry now (someone's live id).
    bool IsLive(StringId id) {
        lua_pushliteral(L_, "__stringtable");  // ... name   (raw, as the runtime reads it)
        lua_rawget(L_, LUA_REGISTRYINDEX);     // ... table?
        bool live = false;
        if (lua_istable(L_, -1)) {
            // The table is keyed by the id's address as a light userdata, so the lookup does not
            // dereference the id and works for stale ones.
            lua_pushlightuserdata(L_, id);  // ... table id
            lua_rawget(L_, -2);             // ... table text?
            live = !lua_isnil(L_, -1);
            lua_pop(L_, 1);                 // ... table
        }
        lua_pop(L_, 1);  // ...
        return live;
    }

    // Only objects and strings carry a reference. Resetting the type to null makes a second call
    // harmless, and Enumerate can be given the null key again.
    void ReleaseWalkKey() {
        if (walkKey_.type == VariantObject) h_->ReleaseObject(walkKey_.payload.objectValue);
        if (walkKey_.type == VariantString) h_->DeleteLuaString(walkKey_.payload.stringValue);
        walkKey_.type = VariantNull;
    }

    lua_State* L_;
    const RuntimeHostFuncs* h_;
    std::map<RuntimeObject*, int> objects_;  // held objects and how many references
    std::map<StringId, int> strings_;
    std::vector<StringId> dead_;  // ids given back; their cells may be reused
    // Owns its reference apart from the maps: CheckCounts does not cover it and the pool limit
    // does not apply. A string held only here counts as live but not ours when ids are chosen for
    // deletion.
    Variant walkKey_{VariantNull, {}};
    // Class records outlive their objects: proxies may be collected as late
    // as the state's close.
    static RuntimeClass ownClass_;
    // Has no class name, for the host functions that create objects or report names.
    static RuntimeClass nameless_;
    static int userData_;
    RuntimeObject deadObject_{};
    // Shaped like a count cell, but never issued by the string table.
    struct {
        // Reads as a live count, so a check of the count alone would accept this cell; only a
        // lookup in the string table tells it apart.
        int32_t count = 1;
        void* links[2] = {nullptr, nullptr};
    } neverIssued_;
    StringId NeverIssued() { return reinterpret_cast<StringId>(&neverIssued_); }
};

RuntimeClass Driver::ownClass_{"HostFuzzObject", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
RuntimeClass Driver::nameless_{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
int Driver::userData_ = 0;

}  // namespace

// Each input gets its own Lua state, so nothing in Lua carries over between runs. Setup comes
// before the instruction and heap limits, because a failure during setup aborts as if it were a
// finding.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lua_State* L = FuzzOpen();
    // No state means nothing to test or close, so the input is passed over rather than counted as
    // a crash.
    if (L == nullptr) return 0;
    int top = lua_gettop(L);
    if (luaL_loadstring(L, kValues) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) FuzzFail("the values script");
    // One budget for the whole input, not for each script: 1000 hook calls at 100 instructions
    // apart, about 100,000 instructions. Once it is spent, later scripts raise almost at once.
    FuzzLimitInstructions(L);
    Bytes in(data, size);
    // The first byte picks a heap cap, or none.
    std::uint8_t cap = in.Byte();
    // Values below 128 leave the heap uncapped. From there the room above the present heap grows
    // by 2048 bytes a step: 128 allows 4096 bytes, 129 allows 6144 and 255 allows 264192.
    if (cap >= 128) FuzzCapHeap(4096 + std::size_t(cap - 128) * 2048);
    {
        Driver driver(L, Module().host);
        // Gives back everything the driver holds before it returns; the destructor releases
        // nothing through the runtime.
        driver.Run(in);
    }
    if (lua_gettop(L) != top) FuzzFail("the stack moved");
    // Repeats the stack check after the shutdown, then verifies that no strings, fuzz objects or
    // Lua memory remain.
    FuzzClose(L, top);
    return 0;
}
