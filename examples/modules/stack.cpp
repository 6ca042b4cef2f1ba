// stack: a protocol module written with the C++ SDK (include/zov/).  The
// global `Stack` makes stacks:
//   local s = Stack()
//   s:push(v), s.push(v)   push any value; answers the new size
//   s:pop()                the value on top, nil when empty
//   s:reserve(n)           room for n values (a C++ exception when too many)
//   s.size                 the number of values (read-only)
//   s.name                 a name of its own (a string, read-write)
//   s()                    the size again
#include <cstdint>
#include <memory>
#include <vector>

#include "zov/Class.hpp"

namespace {

class Stack {
public:
    zov::Value Push(zov::Args args) {
        if (args.empty()) zov::Raise("Stack.push takes a value");
        values_.push_back(zov::Value::Copy(args[0]));  // a count of its own
        return Size();
    }
    zov::Value Pop(zov::Args) {
        if (values_.empty()) return zov::Value();
        zov::Value top = std::move(values_.back());
        values_.pop_back();
        return top;
    }
    zov::Value Reserve(zov::Args args) {
        double wanted = args[0].Number();
        std::size_t count = wanted >= static_cast<double>(SIZE_MAX) ? SIZE_MAX
                            : wanted > 0                            ? static_cast<std::size_t>(wanted)
                                                                    : 0;
        values_.reserve(count);  // past max_size(): std::length_error
        return Size();
    }
    zov::Value Size() { return static_cast<double>(values_.size()); }
    zov::Value SizeOfCall(zov::Args) { return Size(); }
    zov::Value Name() { return name_.Copy(); }
    void SetName(zov::View name) {
        if (!name.IsString()) zov::Raise("Stack.name takes a string");
        name_ = zov::String(name.Text());
    }

private:
    std::vector<zov::Value> values_;
    zov::String name_{};
};

// The global `Stack`: calling it makes a new stack.
class Maker {
public:
    explicit Maker(zov::Class<Stack>& stacks) : stacks_(stacks) {}
    zov::Value Make(zov::Args) { return stacks_.New(std::make_unique<Stack>()); }

private:
    zov::Class<Stack>& stacks_;
};

// Described once: a module may be loaded again after a shutdown.
zov::Class<Stack>& Stacks() {
    static zov::Class<Stack> stacks("Stack");
    static const bool described = (stacks.Property("size", &Stack::Size)
                                       .Property("name", &Stack::Name, &Stack::SetName)
                                       .Method("push", &Stack::Push)
                                       .Method("pop", &Stack::Pop)
                                       .Method("reserve", &Stack::Reserve)
                                       .Callable(&Stack::SizeOfCall),
                                   true);
    (void)described;
    return stacks;
}

zov::Class<Maker>& Makers() {
    static zov::Class<Maker> makers("StackMaker");
    static const bool described = (makers.Callable(&Maker::Make), true);
    (void)described;
    return makers;
}

zov::String globalName;
zov::Ref maker;

}  // namespace

extern "C" {

ZOV_MODULE_API int32_t zovRegisterHostFuncs(const RuntimeHostFuncs* funcs) { return zov::Attach(funcs); }

ZOV_MODULE_API void zovRegisterModuleFuncs(void) {}

ZOV_MODULE_API int32_t zovLoad(void) {
    Stacks().Load();
    Makers().Load();
    maker = Makers().New(std::make_unique<Maker>(Stacks()));
    globalName = zov::String("Stack");
    return maker && zov::Host().RegisterGlobalObject(globalName.Id(), maker.Get());
}

ZOV_MODULE_API int32_t zovUnload(void) {
    zov::Host().UnregisterGlobalObject(globalName.Id(), maker.Get());
    maker.Reset();
    globalName.Reset();
    Stacks().Unload();
    Makers().Unload();
    return 1;
}

}  // extern "C"
