// Fuzzes scripts: each input is Lua text run in a fresh state with the fuzz
// module published as `fz` and `require` installed.  An instruction budget
// bounds loops, a heap cap (different per input) makes memory errors reach
// the runtime's paths, and the stack is checked after the script and after
// the shutdown.
#include <cstddef>
#include <cstdint>

#include "FuzzHost.h"

namespace {

constexpr std::size_t kMinHeap = 16 * 1024;
constexpr std::size_t kHeapSteps = 1024;  // caps from 16 KiB to about 4 MiB over the setup's heap

std::uint32_t Hash(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lua_State* L = FuzzOpen();
    if (L == nullptr) return 0;
    int top = lua_gettop(L);
    FuzzCapHeap(kMinHeap + (Hash(data, size) % kHeapSteps) * 4096);
    FuzzLimitInstructions(L);
    const char* text = reinterpret_cast<const char*>(data);
    if (luaL_loadbufferx(L, text, size, "=fuzz", "t") == LUA_OK) {
        lua_pcall(L, 0, 0, 0);  // a Lua error is a fine outcome; a crash is not
    }
    if (lua_gettop(L) != top + 1 && lua_gettop(L) != top) FuzzFail("the script's stack is off");
    lua_settop(L, top);
    // The script's last state runs through its finalisers and the shutdown.
    FuzzLimitInstructions(L);
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (lua_gettop(L) != top) FuzzFail("the stack moved during a collection");
    FuzzClose(L, top);
    return 0;
}
