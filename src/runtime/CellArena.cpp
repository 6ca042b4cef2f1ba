#include "runtime/CellArena.h"

#include <cstdlib>
#include <cstring>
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

// Places not live and not kept, linked through their `link`.
StringIdCell* freePlaces = nullptr;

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

StringIdCell* CellAt(uintptr_t slab, size_t place) {
    return reinterpret_cast<StringIdCell*>(slab + kHeaderBytes + place * kCellBytes);
}

SlabHeader* HeaderOf(const StringIdCell* cell, size_t* place) {
    auto address = reinterpret_cast<uintptr_t>(cell);
    uintptr_t slab = address & ~(kSlabBytes - 1);
    *place = (address - slab - kHeaderBytes) / kCellBytes;
    return reinterpret_cast<SlabHeader*>(slab);
}

// A new slab, its places put on the free list lowest first.
bool AddSlab() {
    if (!MakeRoom()) return false;
    void* memory = ::operator new(kSlabBytes, std::align_val_t(kSlabBytes), std::nothrow);
    if (memory == nullptr) return false;
    auto slab = reinterpret_cast<uintptr_t>(memory);
    std::memset(memory, 0, kHeaderBytes);
    for (size_t place = kCellsPerSlab; place-- > 0;) {
        StringIdCell* cell = CellAt(slab, place);
        cell->link = freePlaces;
        freePlaces = cell;
        ZOV_CELL_NOACCESS(cell);
    }
    Place(slabs.slots, slabs.mask, slab);
    ++slabs.used;
    return true;
}

}  // namespace

StringIdCell* Allocate() {
    if (freePlaces == nullptr && !AddSlab()) return nullptr;
    StringIdCell* cell = freePlaces;
    ZOV_CELL_ACCESS(cell);
    freePlaces = cell->link;
    return cell;
}

void Release(StringIdCell* cell) {
    cell->link = freePlaces;
    freePlaces = cell;
    ZOV_CELL_NOACCESS(cell);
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
        void* memory = reinterpret_cast<void*>(set.slots[i]);
        // The heap's own bookkeeping decides what may be read once it is freed.
        for (size_t place = 0; place < kCellsPerSlab; ++place) ZOV_CELL_ACCESS(CellAt(set.slots[i], place));
        ::operator delete(memory, std::align_val_t(kSlabBytes));
        set.slots[i] = 0;
    }
    set.used = 0;
    freePlaces = nullptr;
}

}  // namespace cell_arena
