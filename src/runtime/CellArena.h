#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/StringIdCell.h"

// Where string cells live: slabs of cell places, each slab aligned to its
// size, with a bit per place saying whether it holds a live cell.  A light
// userdata read from the string table, where a script may have written any
// (a freed cell's, one of Lua's own), is taken for a cell only when it
// names a place in one of these slabs whose bit is set; that is checked
// without reading the memory it names.  Handing out and taking back a place
// is a list operation, with no heap call for most cells.  A slab whose
// places are all free goes back to the heap once other slabs hold a slab's
// worth of free places, and every slab when the runtime frees every cell.
namespace cell_arena {

constexpr size_t kSlabBytes = 16384;  // a power of two
constexpr size_t kHeaderBytes = 128;
constexpr size_t kCellBytes = sizeof(StringIdCell);
constexpr size_t kCellsPerSlab = (kSlabBytes - kHeaderBytes) / kCellBytes;
constexpr size_t kBitWords = (kCellsPerSlab + 63) / 64;
static_assert((kSlabBytes & (kSlabBytes - 1)) == 0, "slabs are found by masking an address");
static_assert((kCellBytes & (kCellBytes - 1)) == 0 && kHeaderBytes % kCellBytes == 0,
              "places are told from addresses by masking");

struct SlabHeader {
    uint64_t live[kBitWords];
    StringIdCell* freePlaces;  // not live and not kept, linked through `link`
    size_t freeCount;
    SlabHeader* prev;  // in the list of slabs with free places
    SlabHeader* next;
};
static_assert(sizeof(SlabHeader) <= kHeaderBytes, "the header fits before the first place");

// The slabs' addresses: open addressing with linear probing, at most half
// full.  Constant-initialised and never destroyed: the runtime frees its
// cells at process end, when static destructors may have run.
struct SlabSet {
    uintptr_t* slots;  // 0: empty; before the first slab, one empty slot
    size_t mask;       // capacity - 1, the capacity a power of two
    size_t used;
};

extern SlabSet slabs;

// A place that is not live, its fields unset; null when out of memory.
StringIdCell* Allocate();
// Takes back a place that is not live; may give its slab back.
void Release(StringIdCell* cell);
void MarkLive(StringIdCell* cell);
void MarkDead(StringIdCell* cell);
// Calls `visit` for every live cell.
void ForEachLive(void (*visit)(StringIdCell* cell, void* context), void* context);
// Frees every slab: no cell may be used afterwards.
void ReleaseAll();

// Slabs from one heap lie near each other, so their numbers spread over the
// slots as they are.
inline size_t Home(uintptr_t slab, size_t mask) { return static_cast<size_t>(slab / kSlabBytes) & mask; }

inline bool IsSlab(uintptr_t slab) {
    const SlabSet& set = slabs;
    for (size_t at = Home(slab, set.mask); set.slots[at] != 0; at = (at + 1) & set.mask)
        if (set.slots[at] == slab) return true;
    return false;
}

// Reads only the slab's header, once the slab is known to be one of ours.
inline bool Contains(const void* cell) {
    auto address = reinterpret_cast<uintptr_t>(cell);
    size_t offset = address & (kSlabBytes - 1);
    if (offset < kHeaderBytes || (offset & (kCellBytes - 1)) != 0) return false;
    uintptr_t slab = address - offset;
    if (!IsSlab(slab)) return false;
    size_t place = (offset - kHeaderBytes) / kCellBytes;
    return (reinterpret_cast<const SlabHeader*>(slab)->live[place / 64] >> (place % 64)) & 1;
}

}  // namespace cell_arena
