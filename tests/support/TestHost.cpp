/*
 * Keeps one process-wide record of the current Lua state, the reported messages and the logged
 * module calls, and builds the fixture's helpers on it. SetUp fills the record and starts the
 * runtime, whose exported callbacks then read the state from it or append to its logs. TearDown
 * undoes this in reverse, and the Take helpers hand a log over and leave it empty. The helpers
 * that run or inspect Lua put the stack top back before they return, so they can be mixed freely
 * within a test.
 */
#include "support/TestHost.h"

#include <cstdlib>

#include "support/FailingNew.h"

std::string TestModuleDir() { return ZOV_TEST_MODULE_DIR "/"; }
std::string ExampleModuleDir() { return ZOV_EXAMPLE_MODULE_DIR "/"; }
std::string ThirdPartyModuleDir() { return ZOV_THIRD_PARTY_MODULE_DIR "/"; }
std::string SourceDir() { return ZOV_SOURCE_DIR "/"; }

bool CheckedRun() {
    const char* check = std::getenv("ZOV_CHECK");
    return check != nullptr && check[0] != '\0';
}

StackCheck::StackCheck(lua_State* L) : L_(L) {
    lua_pushliteral(L_, "stack sentinel");
    top_ = lua_gettop(L_);
}

// Drops the sentinel together with anything left above it: if the top was 3 before the check, the
// sentinel sits at 4 and the top goes back to 3.
StackCheck::~StackCheck() { lua_settop(L_, top_ - 1); }

::testing::AssertionResult StackCheck::Intact() const {
    int top = lua_gettop(L_);
    // The height is compared first, since with a shorter stack the sentinel's index would no
    // longer hold a value to read.
    if (top != top_) return ::testing::AssertionFailure() << "stack top " << top << ", expected " << top_;
    const char* sentinel = lua_tostring(L_, top_);
    if (sentinel == nullptr || std::string(sentinel) != "stack sentinel")
        return ::testing::AssertionFailure() << "the value below the work was changed";
    return ::testing::AssertionSuccess();
}

TestHost& TestHost::Get() {
    static TestHost host;
    return host;
}

// Interposes on the script library's definitions (the executable is linked
// with exported symbols, and its definitions come first).  On Windows the
// runtime imports them from zovScript.dll: the tests' own one forwards here.
extern "C" {
ZOV_EXPORT lua_State* zovGetScriptContext(void) { return TestHost::Get().state; }
ZOV_EXPORT void zovDoError(const char* message) {
    // Appending allocates, so without the exemption an armed failure could strike the log instead
    // of the code under test.
    failing_new::Exempt exempt;
    TestHost::Get().messages.push_back(message ? message : "(null)");
}
// Test modules log the calls they receive here (a weak import on their side).
ZOV_EXPORT void zovTestLog(const char* entry) {
    failing_new::Exempt exempt;
    TestHost& host = TestHost::Get();
    host.calls.push_back(entry ? entry : "(null)");
    if (host.onCall) host.onCall(host.calls.back());
}
}

void RuntimeTest::SetUp() {
    TestHost& host = TestHost::Get();
    host.messages.clear();
    host.calls.clear();
    host.onCall = nullptr;
    // The state is stored before the runtime starts, so zovGetScriptContext already answers it
    // during zovModuleInit.
    host.state = luaL_newstate();
    ASSERT_NE(host.state, nullptr);
    luaL_openlibs(host.state);
    zovModuleInit(TestModuleDir().c_str());
}

void RuntimeTest::TearDown() {
    TestHost& host = TestHost::Get();
    // The runtime shuts down while the state is still open and still published; closing first
    // would leave it a dead pointer.
    zovModuleShutdown();
    lua_close(host.state);
    host.state = nullptr;
}

std::vector<std::string> RuntimeTest::TakeMessages() {
    std::vector<std::string> taken;
    taken.swap(TestHost::Get().messages);
    return taken;
}

std::string RuntimeTest::Run(const std::string& code) {
    lua_State* L = this->L();
    int top = lua_gettop(L);
    std::string error;
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
        const char* text = lua_tostring(L, -1);
        // The text is copied before the stack is reset, because Lua owns the characters and may
        // collect them once popped.
        error = text ? text : "(non-string error)";
    }
    lua_settop(L, top);
    return error;
}

std::string RuntimeTest::Eval(const std::string& expression) {
    lua_State* L = this->L();
    int top = lua_gettop(L);
    // Only the first result counts: "s.size" becomes "return tostring(s.size)", and nil comes back
    // as "nil".
    std::string code = "return tostring(" + expression + ")";
    std::string result;
    if (luaL_loadstring(L, code.c_str()) != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK) {
        const char* text = lua_tostring(L, -1);
        result = std::string("error: ") + (text ? text : "?");
    } else {
        result = lua_tostring(L, -1);
    }
    lua_settop(L, top);
    return result;
}

const RuntimeHostFuncs* RuntimeTest::Host() const {
    // The probe module keeps the record it was handed; the test reads it back
    // from the mapped library, so it sees exactly what a module sees.
    std::string path = TestModuleDir() + "hostprobe.dll";
    if (zovModuleRequire(path.c_str()) == 0) return nullptr;
    auto probe = reinterpret_cast<const RuntimeHostFuncs* (*)()>(MappedExport(path, "hostprobe_funcs"));
    return probe ? probe() : nullptr;
}

std::vector<std::string> RuntimeTest::TakeCalls() {
    std::vector<std::string> taken;
    taken.swap(TestHost::Get().calls);
    return taken;
}

int RuntimeTest::StringTableSize() {
    lua_State* L = this->L();
    lua_getfield(L, LUA_REGISTRYINDEX, "__stringtable");  // ... table
    int size = -1;
    if (lua_istable(L, -1)) {
        size = 0;
        lua_pushnil(L);
        while (lua_next(L, -2) != 0) {
            ++size;
            // Pops the value but keeps the key, which lua_next needs to find the following entry;
            // at the end it pops that key itself.
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    return size;
}

bool RuntimeTest::PublishTableObject(const RuntimeHostFuncs* host, RuntimeObject* table, const char* name) {
    // An unlikely number stored at index 1 tells this table apart from the registry's other
    // tables.
    const double mark = 271828.125;
    Variant key = Num(1), value = Num(mark), none = Null();
    if (host->SetProperty(table, &key, &value) != 1) return false;
    lua_State* L = this->L();
    bool found = false;
    lua_pushnil(L);
    while (!found && lua_next(L, LUA_REGISTRYINDEX) != 0) {  // ... key value
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, 1);  // ... key value value[1]
            // The type test comes first because lua_tonumber would also convert a numeric string.
            found = lua_type(L, -1) == LUA_TNUMBER && lua_tonumber(L, -1) == mark;
            lua_pop(L, 1);          // ... key value
        }
        if (found) {
            lua_setglobal(L, name);  // ... key
            lua_pop(L, 1);           // ...
        } else {
            lua_pop(L, 1);  // ... key
        }
    }
    // The mark is taken out again once the table is found, so scripts don't see it at index 1.
    return found && host->SetProperty(table, &key, &none) == 1;
}
