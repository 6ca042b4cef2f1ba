// The checked host table's cost per call: the same slot through the table
// a module named in ZOV_CHECK gets, against the ordinary table, on the same
// table object.  Only in a run with ZOV_CHECK=checkprobe (scripts/bench.sh
// makes one); otherwise the rows are skipped.
#include "BenchCompare.h"
#include "BenchHost.h"

namespace {

constexpr int kOpsPerRun = 1000;

struct Fixture {
    const RuntimeHostFuncs* host = BenchHostFuncs();
    const RuntimeHostFuncs* checked = BenchCheckedFuncs();
    HeldTable table;
    StringId x = nullptr;

    bool Make() {
        if (host == nullptr || checked == nullptr) return false;
        table = MakeHeldTable(host);
        if (table.obj == nullptr || !host->CreateLuaString("x", &x)) return false;
        Variant key = Text(x), value = Number(42);
        return host->SetProperty(table.obj, &key, &value) != 0;
    }

    ~Fixture() {
        if (host == nullptr) return;
        if (x) host->DeleteLuaString(x);
        DropHeldTable(host, table);
    }
};

void ReadField(const RuntimeHostFuncs* host, const Fixture& f, double& sum) {
    const Variant key = Text(f.x);
    for (int i = 0; i < kOpsPerRun; ++i) {
        Variant value = Number(0);
        if (host->GetProperty(f.table.obj, &key, &value)) sum += value.payload.doubleValue;
    }
}

void RetainRelease(const RuntimeHostFuncs* host, const Fixture& f) {
    for (int i = 0; i < kOpsPerRun; ++i) {
        host->RetainObject(f.table.obj);
        host->ReleaseObject(f.table.obj);
    }
}

// The raw side is the ordinary table here: the ratio is the checked cost.
void BM_CheckedReadsField(benchmark::State& state) {
    Fixture f;
    if (!f.Make()) return state.SkipWithError("needs ZOV_CHECK=checkprobe");
    double sum = 0;
    Side checked{[&] { ReadField(f.checked, f, sum); }, {}, {}};
    Side ordinary{[&] { ReadField(f.host, f, sum); }, {}, {}};
    CompareWithRaw(state, kOpsPerRun, checked, ordinary);
    benchmark::DoNotOptimize(sum);
}

void BM_CheckedRetainRelease(benchmark::State& state) {
    Fixture f;
    if (!f.Make()) return state.SkipWithError("needs ZOV_CHECK=checkprobe");
    Side checked{[&] { RetainRelease(f.checked, f); }, {}, {}};
    Side ordinary{[&] { RetainRelease(f.host, f); }, {}, {}};
    CompareWithRaw(state, kOpsPerRun * 2, checked, ordinary);
}

BENCHMARK(BM_CheckedReadsField)->UseManualTime();
BENCHMARK(BM_CheckedRetainRelease)->UseManualTime();

}  // namespace
