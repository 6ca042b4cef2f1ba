#include "runtime/RuntimeHost.h"

#include "host/ErrorReporter.h"
#include "runtime/HostSlots.h"

namespace {

RuntimeHostFuncs FillRecord() {
    RuntimeHostFuncs funcs{};
    funcs.HasProperty = RuntimeHost::HasProperty;
    funcs.HasMethod = RuntimeHost::HasMethod;
    funcs.GetProperty = RuntimeHost::GetProperty;
    funcs.SetProperty = RuntimeHost::SetProperty;
    funcs.InvokeDefault = RuntimeHost::InvokeDefault;
    funcs.Invoke = RuntimeHost::Invoke;
    funcs.IsUserObject = slots::IsUserObject;
    funcs.GetUserData = slots::GetUserData;
    funcs.GetClassName = RuntimeHost::GetClassName;
    funcs.CreateLuaObject = slots::CreateLuaObject;
    funcs.RetainObject = RuntimeHost::RetainObject;
    funcs.ReleaseObject = RuntimeHost::ReleaseObject;
    funcs.RegisterGlobalObject = slots::RegisterGlobalObject;
    funcs.UnregisterGlobalObject = slots::UnregisterGlobalObject;
    funcs.ReportError = RuntimeHost::ReportError;
    funcs.CreateTable = slots::CreateTable;
    funcs.IsTable = slots::IsTable;
    funcs.GetTableLength = slots::GetTableLength;
    funcs.GetTableActualLength = slots::GetTableActualLength;
    funcs.Enumerate = slots::Enumerate;
    funcs.EnumerateAll = slots::EnumerateAll;
    funcs.IsFunction = slots::IsFunction;
    funcs.CreateLuaString = slots::CreateLuaString;
    funcs.CreateLuaStrings = slots::CreateLuaStrings;
    funcs.GetLuaString = slots::GetLuaString;
    funcs.DeleteLuaString = slots::DeleteLuaString;
    funcs.DeleteLuaStrings = slots::DeleteLuaStrings;
    return funcs;
}

}  // namespace

const RuntimeHostFuncs* RuntimeHost::Instance() {
    static const RuntimeHostFuncs record = FillRecord();
    return &record;
}

int32_t RuntimeHost::ReportError(const char* message, int32_t raise) {
    if (message == nullptr) message = "(null message)";
    ErrorReporter::Instance()->Raise(message, raise != 0);
    return 1;
}
