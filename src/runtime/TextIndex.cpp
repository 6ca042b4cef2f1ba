/*
 * Implements the hash table that leads from a text's hash to its cell, with all functions working
 * on the one shared `index`. Add relies on a MakeRoom that answered true just before, because
 * Place probes until it meets an empty slot and checks no limit. Remove closes the gap it makes
 * instead of marking it, so a probe may stop at the first empty slot.
 */
#include "runtime/TextIndex.h"

#include <cstdlib>
#include <cstring>

namespace text_index {

TextIndex index;

namespace {

// Eight bytes at a time; a tail is read as the last eight bytes, or for a
// short text in at most two overlapping reads.
uint64_t Load(const char* bytes, size_t size) {
    // Zeroed first, so that a read shorter than eight bytes leaves the rest of the word defined.
    uint64_t word = 0;
    std::memcpy(&word, bytes, size);
    return word;
}

uint64_t Mix(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}

void Place(IndexSlot* slots, size_t mask, IndexSlot slot) {
    // With mask 63, hash 130 starts at slot 2; if 2 and 3 are taken, it lands in 4.
    size_t at = slot.hash & mask;
    while (slots[at].cell != nullptr) at = (at + 1) & mask;
    slots[at] = slot;
}

}  // namespace

uint32_t HashText(const char* text, size_t length) {
    uint64_t h = 0x9E3779B97F4A7C15ull ^ length;
    size_t i = 0;
    for (; i + 8 <= length; i += 8) h = Mix(h, Load(text + i, 8));
    if (i < length) {
        uint64_t tail;
        if (length >= 8) {
            // Length 13: the loop took bytes 0 to 7, and this reads 5 to 12, never past the end.
            tail = Load(text + length - 8, 8);
        } else if (length >= 4) {
            // Length 6: bytes 0 to 3 and 2 to 5.
            tail = Load(text, 4) | (Load(text + length - 4, 4) << 32);
        } else {
            auto byte = [text](size_t at) { return static_cast<uint64_t>(static_cast<unsigned char>(text[at])); };
            // Length 1 reads its only byte three times; length 0 never gets here.
            tail = byte(0) | (byte(length / 2) << 8) | (byte(length - 1) << 16);
        }
        h = Mix(h, tail);
    }
    h *= 0xC4CEB9FE1A85EC53ull;
    return static_cast<uint32_t>(h ^ (h >> 29));
}

bool MakeRoom() {
    size_t capacity = index.slots ? index.mask + 1 : 0;
    // With 64 slots the 48th entry still fits (192 <= 192) and the 49th doubles them. A capacity
    // of 0 always fails this test and starts at 64.
    if ((index.used + 1) * 4 <= capacity * 3) return true;
    size_t grown = capacity ? capacity * 2 : 64;
    if (grown > SIZE_MAX / sizeof(IndexSlot)) return false;
    auto* slots = static_cast<IndexSlot*>(std::calloc(grown, sizeof(IndexSlot)));
    if (slots == nullptr) return false;
    // Homes depend on the mask, so entries are placed anew from their stored hashes. The old slots
    // stay in use until the allocation has succeeded.
    for (size_t i = 0; i < capacity; ++i)
        if (index.slots[i].cell != nullptr) Place(slots, grown - 1, index.slots[i]);
    std::free(index.slots);
    index.slots = slots;
    index.mask = grown - 1;
    return true;
}

void Add(IndexSlot slot) {
    Place(index.slots, index.mask, slot);
    ++index.used;
}

int32_t Remove(const StringIdCell* cell, uint32_t hash) {
    // The cell must be indexed under this very hash: the search does not stop at empty slots.
    size_t at = hash & index.mask;
    while (index.slots[at].cell != cell) at = (at + 1) & index.mask;
    int32_t textRef = index.slots[at].textRef;
    // Shift back the slots of the run behind it that may take its place.
    for (size_t next = (at + 1) & index.mask; index.slots[next].cell != nullptr; next = (next + 1) & index.mask) {
        size_t home = index.slots[next].hash & index.mask;
        // An entry moves only if its home is not past the hole. With the hole at 10 and an entry
        // at 12, home 9 moves (3 >= 2) but home 11 stays (1 < 2), as a probe from 11 would never
        // look at 10. Masking keeps the distances right across the wrap.
        if (((next - home) & index.mask) >= ((next - at) & index.mask)) {
            index.slots[at] = index.slots[next];
            at = next;
        }
    }
    index.slots[at] = IndexSlot{0, 0, nullptr};
    --index.used;
    return textRef;
}

// Frees the slots only; the cells and registry references they named are not released here.
void Clear() {
    std::free(index.slots);
    index = TextIndex{};
}

}  // namespace text_index
