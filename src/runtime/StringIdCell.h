#pragma once

#include <cstdint>

// The count cell behind a StringId, in a place of the cell arena
// (runtime/CellArena), which also frees the cells the host's state can no
// longer give back (closed without a shutdown) at process end.  A power of
// two in size, so that telling a place from an address is masking.
struct alignas(32) StringIdCell {
    int32_t count;
    bool indexed;         // whether the index beside the table names it
    uint32_t hash;        // of its text, while indexed
    uint32_t generation;  // of the state its index entry holds the text on
    StringIdCell* link;   // the next kept cell, or the next free place
};
