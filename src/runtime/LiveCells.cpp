#include "runtime/LiveCells.h"

#include <cstdint>
#include <cstdlib>

namespace live_cells {

CellSet liveSet;

namespace {

void Place(StringIdCell** slots, size_t mask, StringIdCell* cell) {
    size_t at = Home(cell, mask);
    while (slots[at] != nullptr) at = (at + 1) & mask;
    slots[at] = cell;
}

}  // namespace

bool MakeRoom() {
    CellSet& set = liveSet;
    size_t capacity = set.slots ? set.mask + 1 : 0;
    if ((set.used + 1) * 4 <= capacity * 3) return true;
    size_t grown = capacity ? capacity * 2 : 64;
    if (grown > SIZE_MAX / sizeof(StringIdCell*)) return false;
    auto* slots = static_cast<StringIdCell**>(std::calloc(grown, sizeof(StringIdCell*)));
    if (slots == nullptr) return false;
    for (size_t i = 0; i < capacity; ++i)
        if (set.slots[i] != nullptr) Place(slots, grown - 1, set.slots[i]);
    std::free(set.slots);
    set.slots = slots;
    set.mask = grown - 1;
    return true;
}

void Add(StringIdCell* cell) {
    CellSet& set = liveSet;
    // Room was made when the cell was allocated; a finaliser that interned
    // meanwhile may have taken it, so grow again if need be.
    if (!MakeRoom() && set.used + 1 >= set.mask + 1) return;
    Place(set.slots, set.mask, cell);
    ++set.used;
}

void Remove(StringIdCell* cell) {
    CellSet& set = liveSet;
    if (set.used == 0) return;
    size_t at = Home(cell, set.mask);
    while (set.slots[at] != cell) {
        if (set.slots[at] == nullptr) return;
        at = (at + 1) & set.mask;
    }
    // Shift back the slots of the run behind it that may take its place.
    for (size_t next = (at + 1) & set.mask; set.slots[next] != nullptr; next = (next + 1) & set.mask) {
        size_t home = Home(set.slots[next], set.mask);
        if (((next - home) & set.mask) >= ((next - at) & set.mask)) {
            set.slots[at] = set.slots[next];
            at = next;
        }
    }
    set.slots[at] = nullptr;
    --set.used;
}

}  // namespace live_cells
