// zovModule C++ SDK: holders that keep the ownership rules of the host
// functions.  Header-only; include it in a protocol module written in C++.
//
//   zov::String  a counted StringId: interned once, deleted once
//   zov::Ref     a counted RuntimeObject*: released once
//   zov::Value   an owned Variant: gives back its String or Object once
//   zov::View    a borrowed Variant: read it, never release it
//   zov::Args    the borrowed arguments of a call
//
// Holders move and never copy by accident: Copy() takes one more count.
#ifndef ZOV_VALUES_HPP
#define ZOV_VALUES_HPP

#include <cstdint>
#include <cstring>
#include <utility>

#include "zovModule.h"

namespace zov {

// The record received by zovRegisterHostFuncs; one per module library.
inline const RuntimeHostFuncs*& HostRecord() {
    static const RuntimeHostFuncs* funcs = nullptr;
    return funcs;
}
inline bool Attach(const RuntimeHostFuncs* funcs) {
    HostRecord() = funcs;
    return funcs != nullptr;
}
inline const RuntimeHostFuncs& Host() { return *HostRecord(); }

class String {
public:
    String() = default;
    explicit String(const char* text) { Host().CreateLuaString(text, &id_); }
    // Takes over one count the caller holds.
    static String Adopt(StringId id) {
        String s;
        s.id_ = id;
        return s;
    }
    String(String&& other) noexcept : id_(std::exchange(other.id_, nullptr)) {}
    String& operator=(String&& other) noexcept {
        if (this != &other) {
            Reset();
            id_ = std::exchange(other.id_, nullptr);
        }
        return *this;
    }
    String(const String&) = delete;
    String& operator=(const String&) = delete;
    ~String() { Reset(); }

    StringId Id() const { return id_; }
    explicit operator bool() const { return id_ != nullptr; }
    // The text, owned by the string table; null for an empty holder.
    const char* Text() const {
        const char* text = nullptr;
        if (id_ != nullptr) Host().GetLuaString(id_, &text);
        return text;
    }
    // One more count of the same text.
    String Copy() const { return id_ ? String(Text()) : String(); }
    // Gives the count away (to a Variant a callback writes, for one).
    StringId Release() { return std::exchange(id_, nullptr); }
    void Reset() {
        if (id_ != nullptr) Host().DeleteLuaString(std::exchange(id_, nullptr));
    }

private:
    StringId id_ = nullptr;
};

class Ref {
public:
    Ref() = default;
    // Takes over one reference the caller holds (CreateTable, a result...).
    static Ref Adopt(RuntimeObject* obj) {
        Ref r;
        r.obj_ = obj;
        return r;
    }
    // Takes a reference of its own.
    static Ref Retain(RuntimeObject* obj) {
        if (obj != nullptr && !Host().RetainObject(obj)) obj = nullptr;
        return Adopt(obj);
    }
    Ref(Ref&& other) noexcept : obj_(std::exchange(other.obj_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Reset();
            obj_ = std::exchange(other.obj_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }

    RuntimeObject* Get() const { return obj_; }
    explicit operator bool() const { return obj_ != nullptr; }
    Ref Copy() const { return Retain(obj_); }
    RuntimeObject* Release() { return std::exchange(obj_, nullptr); }
    void Reset() {
        if (obj_ != nullptr) Host().ReleaseObject(std::exchange(obj_, nullptr));
    }

private:
    RuntimeObject* obj_ = nullptr;
};

class View {
public:
    View() = default;
    explicit View(const Variant* v) : v_(v) {}

    int32_t Type() const { return v_ ? v_->type : VariantVoid; }
    bool IsNil() const { return Type() == VariantVoid || Type() == VariantNull; }
    bool IsBool() const { return Type() == VariantBool; }
    bool IsNumber() const { return Type() == VariantDouble || Type() == VariantInt32; }
    bool IsString() const { return Type() == VariantString; }
    bool IsObject() const { return Type() == VariantObject; }

    bool Bool() const { return IsBool() ? v_->payload.boolValue != 0 : !IsNil(); }
    double Number(double otherwise = 0) const {
        if (Type() == VariantDouble) return v_->payload.doubleValue;
        if (Type() == VariantInt32) return v_->payload.int32Value;
        return otherwise;
    }
    StringId Id() const { return IsString() ? v_->payload.stringValue : nullptr; }
    // The text of a String, owned by the string table; null otherwise.
    const char* Text() const {
        const char* text = nullptr;
        if (IsString()) Host().GetLuaString(v_->payload.stringValue, &text);
        return text;
    }
    // A live text has one id: comparing ids compares texts.
    bool Is(const String& name) const { return IsString() && name && v_->payload.stringValue == name.Id(); }
    RuntimeObject* Object() const { return IsObject() ? v_->payload.objectValue : nullptr; }
    const Variant* Raw() const { return v_; }

private:
    const Variant* v_ = nullptr;
};

class Value {
public:
    Value() { v_.type = VariantNull; }
    Value(double number) {
        v_.type = VariantDouble;
        v_.payload.doubleValue = number;
    }
    static Value Boolean(bool flag) {
        Value v;
        v.v_.type = VariantBool;
        v.v_.payload.boolValue = flag ? 1 : 0;
        return v;
    }
    // An empty holder gives nil.
    Value(String&& text) {
        v_.type = text ? VariantString : VariantNull;
        v_.payload.stringValue = text.Release();
    }
    Value(Ref&& obj) {
        v_.type = obj ? VariantObject : VariantNull;
        v_.payload.objectValue = obj.Release();
    }
    static Value Text(const char* text) { return Value(String(text)); }
    // Takes over what a Variant written for the caller owns.
    static Value Adopt(const Variant& owned) {
        Value v;
        v.v_ = owned;
        return v;
    }
    // A value of its own from a borrowed one: one more count.
    static Value Copy(View view) {
        if (view.IsString()) return Value(String(view.Text()));
        if (view.IsObject()) return Value(Ref::Retain(view.Object()));
        if (view.Raw() == nullptr) return Value();
        return Adopt(*view.Raw());
    }
    Value(Value&& other) noexcept : v_(other.v_) { other.v_.type = VariantNull; }
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            Reset();
            v_ = other.v_;
            other.v_.type = VariantNull;
        }
        return *this;
    }
    Value(const Value&) = delete;
    Value& operator=(const Value&) = delete;
    ~Value() { Reset(); }

    View view() const { return View(&v_); }
    // Gives the Variant and what it owns away: what a callback writes to
    // its `value` or `result`.
    Variant Release() {
        Variant out = v_;
        v_.type = VariantNull;
        return out;
    }
    void Reset() {
        if (v_.type == VariantString) Host().DeleteLuaString(v_.payload.stringValue);
        if (v_.type == VariantObject) Host().ReleaseObject(v_.payload.objectValue);
        v_.type = VariantNull;
    }

private:
    Variant v_{};
};

// The borrowed arguments of a call, valid while the callback runs.
class Args {
public:
    Args(const Variant* args, uint32_t count) : args_(args), count_(args ? count : 0) {}
    uint32_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Past the end: a Void view, as Lua's missing arguments.
    View operator[](uint32_t i) const { return i < count_ ? View(&args_[i]) : View(); }
    // Without the object itself in front (a call with ':' or of the proxy).
    Args WithoutSelf(RuntimeObject* self) const {
        if (count_ > 0 && args_[0].type == VariantObject && args_[0].payload.objectValue == self)
            return Args(args_ + 1, count_ - 1);
        return *this;
    }

private:
    const Variant* args_;
    uint32_t count_;
};

}  // namespace zov

#endif  // ZOV_VALUES_HPP
