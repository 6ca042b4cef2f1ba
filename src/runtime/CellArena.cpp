#include "runtime/CellArena.h"

#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZOV_CELL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZOV_CELL_ASAN 1
#endif
#endif

#if defined(ZOV_CELL_ASAN)
#include <sanitizer/asan_interface.h>
#define ZOV_CELL_NOACCESS(cell) ASAN_POISON_MEMORY_REGION((cell), kCellBytes)
#define ZOV_CELL_ACCESS(cell) ASAN_UNPOISON_MEMORY_REGION((cell), kCellBytes)
#elif defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#define ZOV_CELL_NOACCESS(cell) VALGRIND_MAKE_MEM_NOACCESS((cell), kCellBytes)
#define ZOV_CELL_ACCESS(cell) VALGRIND_MAKE_MEM_DEFINED((cell), kCellBytes)
#endif
#endif
// A place taken back is closed to the memory checkers until it is handed
// out again, as freed heap memory would be.
#ifndef ZOV_CELL_NOACCESS
#define ZOV_CELL_NOACCESS(cell) ((void)(cell))
#define ZOV_CELL_ACCESS(cell) ((void)(cell))
#endif

namespace cell_arena {

namespace {

uintptr_t noSlab[1] = {0};

}  // namespace

SlabSet slabs = {noSlab, 0, 0};

namespace {

// The slabs with free places, and how many there are in all.
SlabHeader* withFree = nullptr;
size_t freeTotal = 0;

void Place(uintptr_t* slots, size_t mask, uintptr_t slab) {
    size_t at = Home(slab, mask);
    while (slots[at] != 0) at = (at + 1) & mask;
    slots[at] = slab;
}

// Room in the set for one more slab.
bool MakeRoom() {
    SlabSet& set = slabs;
    size_t capacity = set.slots != noSlab ? set.mask + 1 : 0;
    if ((set.used + 1) * 2 <= capacity) return true;
    size_t grown = capacity ? capacity * 2 : 16;
    auto* slots = static_cast<uintptr_t*>(std::calloc(grown, sizeof(uintptr_t)));
    if (slots == nullptr) return false;
    for (size_t i = 0; i < capacity; ++i)
        if (set.slots[i] != 0) Place(slots, grown - 1, set.slots[i]);
    if (set.slots != noSlab) std::free(set.slots);
    set.slots = slots;
    set.mask = grown - 1;
    return true;
}

void Unplace(uintptr_t slab) {
    SlabSet& set = slabs;
    size_t at = Home(slab, set.mask);
    while (set.slots[at] != slab) at = (at + 1) & set.mask;
    // Shift back the slots of the run behind it that may take its place.
    for (size_t next = (at + 1) & set.mask; set.slots[next] != 0; next = (next + 1) & set.mask) {
        size_t home = Home(set.slots[next], set.mask);
        if (((next - home) & set.mask) >= ((next - at) & set.mask)) {
            set.slots[at] = set.slots[next];
            at = next;
        }
    }
    set.slots[at] = 0;
    --set.used;
}

StringIdCell* CellAt(uintptr_t slab, size_t place) {
    return reinterpret_cast<StringIdCell*>(slab + kHeaderBytes + place * kCellBytes);
}

SlabHeader* HeaderOf(const StringIdCell* cell, size_t* place) {
    auto address = reinterpret_cast<uintptr_t>(cell);
    uintptr_t slab = address & ~(kSlabBytes - 1);
    *place = (address - slab - kHeaderBytes) / kCellBytes;
    return reinterpret_cast<SlabHeader*>(slab);
}

void List(SlabHeader* slab) {
    slab->prev = nullptr;
    slab->next = withFree;
    if (withFree) withFree->prev = slab;
    withFree = slab;
}

void Unlist(SlabHeader* slab) {
    if (slab->prev) slab->prev->next = slab->next;
    else withFree = slab->next;
    if (slab->next) slab->next->prev = slab->prev;
}

// A new slab, its places free, lowest first.
bool AddSlab() {
    if (!MakeRoom()) return false;
    void* memory = ::operator new(kSlabBytes, std::align_val_t(kSlabBytes), std::nothrow);
    if (memory == nullptr) return false;
    auto slab = reinterpret_cast<uintptr_t>(memory);
    auto* header = new (memory) SlabHeader{};
    for (size_t place = kCellsPerSlab; place-- > 0;) {
        StringIdCell* cell = CellAt(slab, place);
        cell->link = header->freePlaces;
        header->freePlaces = cell;
        ZOV_CELL_NOACCESS(cell);
    }
    header->freeCount = kCellsPerSlab;
    freeTotal += kCellsPerSlab;
    List(header);
    Place(slabs.slots, slabs.mask, slab);
    ++slabs.used;
    return true;
}

// The heap's own bookkeeping decides what may be read once it is freed.
void FreeSlab(uintptr_t slab) {
    for (size_t place = 0; place < kCellsPerSlab; ++place) ZOV_CELL_ACCESS(CellAt(slab, place));
    ::operator delete(reinterpret_cast<void*>(slab), std::align_val_t(kSlabBytes));
}

}  // namespace

StringIdCell* Allocate() {
    if (withFree == nullptr && !AddSlab()) return nullptr;
    SlabHeader* slab = withFree;
    StringIdCell* cell = slab->freePlaces;
    ZOV_CELL_ACCESS(cell);
    slab->freePlaces = cell->link;
    --freeTotal;
    if (--slab->freeCount == 0) Unlist(slab);
    return cell;
}

void Release(StringIdCell* cell) {
    size_t place = 0;
    SlabHeader* slab = HeaderOf(cell, &place);
    cell->link = slab->freePlaces;
    slab->freePlaces = cell;
    ZOV_CELL_NOACCESS(cell);
    ++freeTotal;
    if (slab->freeCount++ == 0) List(slab);
    // An empty slab is kept while the others have less than a slab's worth
    // of free places, so that interning and releasing across a slab's edge
    // does not make and free one every time.
    if (slab->freeCount < kCellsPerSlab || freeTotal < 2 * kCellsPerSlab) return;
    Unlist(slab);
    freeTotal -= kCellsPerSlab;
    auto address = reinterpret_cast<uintptr_t>(slab);
    Unplace(address);
    FreeSlab(address);
}

void MarkLive(StringIdCell* cell) {
    size_t place = 0;
    SlabHeader* header = HeaderOf(cell, &place);
    header->live[place / 64] |= uint64_t{1} << (place % 64);
}

void MarkDead(StringIdCell* cell) {
    size_t place = 0;
    SlabHeader* header = HeaderOf(cell, &place);
    header->live[place / 64] &= ~(uint64_t{1} << (place % 64));
}

void ForEachLive(void (*visit)(StringIdCell* cell, void* context), void* context) {
    const SlabSet& set = slabs;
    for (size_t i = 0; i <= set.mask; ++i) {
        uintptr_t slab = set.slots[i];
        if (slab == 0) continue;
        const auto* header = reinterpret_cast<const SlabHeader*>(slab);
        for (size_t place = 0; place < kCellsPerSlab; ++place)
            if ((header->live[place / 64] >> (place % 64)) & 1) visit(CellAt(slab, place), context);
    }
}

void ReleaseAll() {
    SlabSet& set = slabs;
    for (size_t i = 0; i <= set.mask; ++i) {
        if (set.slots[i] == 0) continue;
        FreeSlab(set.slots[i]);
        set.slots[i] = 0;
    }
    set.used = 0;
    withFree = nullptr;
    freeTotal = 0;
}

}  // namespace cell_arena
