// zovModule C++ SDK: a C++ class as a complete RuntimeClass.
//
//   // Described once, the first time it is used (not at every load):
//   zov::Class<Stack>& Stacks() {
//       static zov::Class<Stack> stacks("Stack");
//       static const bool described = (stacks.Property("size", &Stack::Size)  // read-only
//                                          .Property("name", &Stack::Name, &Stack::SetName)
//                                          .Method("push", &Stack::Push)
//                                          .Callable(&Stack::Call),  // zov::Value Call(zov::Args)
//                                      true);
//       (void)described;
//       return stacks;
//   }
//   // zovLoad:   Stacks().Load();   zov::Ref s = Stacks().New(std::make_unique<Stack>());
//   // zovUnload: Stacks().Unload();
//
// (examples/modules/stack.cpp is a whole module.)
//
// Getters are `zov::Value (T::*)()`, setters `void (T::*)(zov::View)`,
// methods and the call `zov::Value (T::*)(zov::Args)`; the arguments come
// without the object itself, for `o:m()` and `o.m()` alike.  Every C++
// exception stops at the callback edge: its text is reported and the
// callback answers 0, which the script sees as the runtime's error.
// zov::Raise(text) instead makes `text` the script's Lua error.
#ifndef ZOV_CLASS_HPP
#define ZOV_CLASS_HPP

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "zov/Values.hpp"

namespace zov {

// Thrown to make its text the script's error (ReportError with raise set,
// once no C++ frame of the SDK or of the module is left to skip).
class ScriptError : public std::exception {
public:
    explicit ScriptError(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

[[noreturn]] inline void Raise(std::string text) { throw ScriptError(std::move(text)); }

template <typename T>
class Class {
public:
    using Getter = Value (T::*)();
    using Setter = void (T::*)(View);
    using Call = Value (T::*)(Args);

    explicit Class(const char* name) : name_(name) {
        record_.cls = RuntimeClass{name_.c_str(), HasProperty, HasMethod, GetProperty, SetProperty,
                                   InvokeDefault,  Invoke,      Destruct};
        record_.owner = this;
    }
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    Class& Property(const char* name, Getter get, Setter set = nullptr) {
        members_.push_back({name, String(), get, set, nullptr});
        return *this;
    }
    Class& Method(const char* name, Call method) {
        members_.push_back({name, String(), nullptr, nullptr, method});
        return *this;
    }
    Class& Callable(Call call) {
        call_ = call;
        return *this;
    }

    // Interns the member names (from zovLoad): names are then compared by id.
    void Load() {
        for (Member& m : members_) m.id = String(m.name.c_str());
    }
    // Gives the names back (from zovUnload).  Objects may outlive it, held
    // by a script's proxy; they then answer to no member.
    void Unload() {
        for (Member& m : members_) m.id.Reset();
    }

    // A new object of this class owning `instance`; the Ref is the
    // creator's reference.  Empty when the runtime refused it.
    Ref New(std::unique_ptr<T> instance) {
        RuntimeObject* obj = nullptr;
        Host().CreateLuaObject(instance.get(), &record_.cls, &obj);
        if (obj != nullptr) instance.release();  // destruct deletes it
        return Ref::Adopt(obj);
    }
    // The instance behind an object of this class, or null.
    T* Of(RuntimeObject* obj) const {
        if (obj == nullptr || obj->rtclass != &record_.cls) return nullptr;
        void* data = nullptr;
        Host().GetUserData(obj, &data);
        return static_cast<T*>(data);
    }
    RuntimeClass* Record() { return &record_.cls; }

private:
    struct Member {
        std::string name;
        String id;
        Getter get;
        Setter set;
        Call method;
    };
    // The RuntimeClass first, so that a callback finds its Class from the
    // object's class pointer.
    struct ClassRecord {
        RuntimeClass cls;
        Class* owner;
    };

    static Class& Owner(RuntimeObject* obj) { return *reinterpret_cast<ClassRecord*>(obj->rtclass)->owner; }
    static T& Self(RuntimeObject* obj) {
        void* data = nullptr;
        Host().GetUserData(obj, &data);
        return *static_cast<T*>(data);
    }
    const Member* Find(const Variant* name) const {
        View key(name);
        for (const Member& m : members_) {
            if (key.Is(m.id)) return &m;
        }
        return nullptr;
    }

    // The edge of every callback: runs `body`, which answers 1 or 0.  A
    // ScriptError is raised as the script's error from this frame, whose
    // locals are trivial by then; any other exception is reported.
    template <typename Body>
    static int32_t Edge(Body body) {
        char message[256];
        bool raise = false;
        int32_t result = 0;
        try {
            result = body();
        } catch (const ScriptError& e) {
            std::snprintf(message, sizeof message, "%s", e.what());
            raise = true;
        } catch (const std::exception& e) {
            Host().ReportError(e.what(), 0);
            return 0;
        } catch (...) {
            Host().ReportError("zov::Class: a C++ exception that is no std::exception", 0);
            return 0;
        }
        if (raise) Host().ReportError(message, 1);  // does not return inside a Lua call
        return result;
    }

    static int32_t HasProperty(RuntimeObject* obj, const Variant* name, int32_t* has) {
        return Edge([&] {
            const Member* m = Owner(obj).Find(name);
            *has = m != nullptr && m->get != nullptr;
            return 1;
        });
    }
    static int32_t HasMethod(RuntimeObject* obj, const Variant* name, int32_t* has) {
        return Edge([&] {
            const Member* m = Owner(obj).Find(name);
            *has = m != nullptr && m->method != nullptr;
            return 1;
        });
    }
    static int32_t GetProperty(RuntimeObject* obj, const Variant* name, Variant* value) {
        return Edge([&] {
            const Member* m = Owner(obj).Find(name);
            if (m == nullptr || m->get == nullptr) return 0;
            *value = (Self(obj).*(m->get))().Release();
            return 1;
        });
    }
    static int32_t SetProperty(RuntimeObject* obj, const Variant* name, const Variant* value) {
        return Edge([&] {
            Class& owner = Owner(obj);
            const Member* m = owner.Find(name);
            if (m == nullptr) return 0;
            if (m->set == nullptr) Raise(owner.name_ + "." + m->name + " is read-only");
            (Self(obj).*(m->set))(View(value));
            return 1;
        });
    }
    static int32_t InvokeDefault(RuntimeObject* obj, const Variant* args, uint32_t argCount, Variant* result) {
        return Edge([&] {
            Class& owner = Owner(obj);
            if (owner.call_ == nullptr) return 0;  // the runtime's "can not be call."
            *result = (Self(obj).*(owner.call_))(Args(args, argCount).WithoutSelf(obj)).Release();
            return 1;
        });
    }
    static int32_t Invoke(RuntimeObject* obj, const Variant* name, const Variant* args, uint32_t argCount,
                          Variant* result) {
        return Edge([&] {
            const Member* m = Owner(obj).Find(name);
            if (m == nullptr || m->method == nullptr) return 0;
            *result = (Self(obj).*(m->method))(Args(args, argCount).WithoutSelf(obj)).Release();
            return 1;
        });
    }
    static int32_t Destruct(RuntimeObject* obj) {
        return Edge([&] {
            delete &Self(obj);
            return 1;
        });
    }

    std::string name_;
    ClassRecord record_;
    std::vector<Member> members_;
    Call call_ = nullptr;
};

}  // namespace zov

#endif  // ZOV_CLASS_HPP
