#pragma once

#include <cstddef>
#include <cstdint>

struct StringIdCell;

// Every live string cell's address: a light userdata read from the string
// table, where a script may have written any (a freed cell's, one of Lua's
// own), is taken for a cell only when it is one.  Room for a cell is made
// before it is allocated, so that adding it does not fail.
namespace live_cells {

// False when the set could not grow: then no cell may be made.
bool MakeRoom();
void Add(StringIdCell* cell);
void Remove(StringIdCell* cell);

// The set, for the inline lookup every proxy key pays: open addressing
// with linear probing, at most three quarters full.  Never destroyed:
// cells are freed at process end, after static destructors may have run.
struct CellSet {
    StringIdCell** slots = nullptr;
    size_t mask = 0;  // capacity - 1, the capacity a power of two
    size_t used = 0;
};

extern CellSet liveSet;

inline size_t Home(const StringIdCell* cell, size_t mask) {
    uint64_t h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cell)) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & mask;
}

// Never reads the memory `cell` points to.
inline bool Contains(const void* cell) {
    const CellSet& set = liveSet;
    if (cell == nullptr || set.used == 0) return false;
    auto* wanted = static_cast<const StringIdCell*>(cell);
    for (size_t at = Home(wanted, set.mask); set.slots[at] != nullptr; at = (at + 1) & set.mask)
        if (set.slots[at] == wanted) return true;
    return false;
}

}  // namespace live_cells
