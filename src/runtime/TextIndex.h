#pragma once

#include <cstddef>
#include <cstdint>

struct StringIdCell;

// An index beside the string table: the hash of a C text -> its cell and a
// registry reference to its Lua string, so that interning a live text needs
// no Lua string made, and so no protected step.  Open addressing with linear
// probing, at most three quarters full.  Its slots come from malloc: an
// index that fails to grow changes nothing a caller sees, so it stays apart
// from the allocations that are reported.  Never destroyed: cells are freed
// at process end, after static destructors may have run.
namespace text_index {

struct IndexSlot {
    uint32_t hash;
    int32_t textRef;     // on the registry of the cell's generation
    StringIdCell* cell;  // null: empty
};

struct TextIndex {
    IndexSlot* slots = nullptr;
    size_t mask = 0;  // capacity - 1, the capacity a power of two
    size_t used = 0;
};

// Read in place by the lookup of an intern.
extern TextIndex index;

uint32_t HashText(const char* text, size_t length);
// Best effort: false when the slots could not grow.
bool MakeRoom();
// Room has been made.
void Add(IndexSlot slot);
// Takes out the slot of `cell`, indexed under `hash`, and answers its
// reference.
int32_t Remove(const StringIdCell* cell, uint32_t hash);
void Clear();

}  // namespace text_index
