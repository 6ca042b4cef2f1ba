#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "runtime/CellArena.h"

namespace {

using namespace cell_arena;

// Every test leaves the arena empty, as the runtime does at shutdown.
class CellArenaTest : public ::testing::Test {
protected:
    void TearDown() override { ReleaseAll(); }

    std::vector<StringIdCell*> TakeLive(size_t n) {
        std::vector<StringIdCell*> cells;
        for (size_t i = 0; i < n; ++i) {
            StringIdCell* cell = Allocate();
            if (cell == nullptr) break;
            MarkLive(cell);
            cells.push_back(cell);
        }
        return cells;
    }
    void GiveBack(const std::vector<StringIdCell*>& cells) {
        for (StringIdCell* cell : cells) {
            MarkDead(cell);
            Release(cell);
        }
    }
};

TEST_F(CellArenaTest, OnlyLivePlacesAreCells) {
    std::vector<StringIdCell*> cells = TakeLive(2);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_TRUE(Contains(cells[0]));
    EXPECT_TRUE(Contains(cells[1]));
    int onTheStack = 0;
    for (const void* other : {static_cast<const void*>(nullptr), static_cast<const void*>(&onTheStack),
                              static_cast<const void*>(reinterpret_cast<char*>(cells[0]) + 4),
                              static_cast<const void*>(reinterpret_cast<char*>(cells[0]) - kCellBytes / 2)})
        EXPECT_FALSE(Contains(other)) << other;
    MarkDead(cells[1]);
    EXPECT_FALSE(Contains(cells[1]));
    EXPECT_TRUE(Contains(cells[0]));
    Release(cells[1]);
    GiveBack({cells[0]});
    EXPECT_FALSE(Contains(cells[0]));
}

TEST_F(CellArenaTest, EveryLiveCellIsVisited) {
    std::vector<StringIdCell*> cells = TakeLive(3 * kCellsPerSlab);
    ASSERT_EQ(cells.size(), 3 * kCellsPerSlab);
    GiveBack({cells[1], cells[kCellsPerSlab + 7]});
    size_t visited = 0;
    ForEachLive([](StringIdCell* cell, void* count) {
        EXPECT_TRUE(Contains(cell));
        ++*static_cast<size_t*>(count);
    }, &visited);
    EXPECT_EQ(visited, cells.size() - 2);
}

// Emptied slabs go back to the heap, all but one kept for what comes next;
// their places are no cells afterwards, told without reading them.
TEST_F(CellArenaTest, EmptiedSlabsAreGivenBack) {
    constexpr size_t kSlabs = 10;
    std::vector<StringIdCell*> cells = TakeLive(kSlabs * kCellsPerSlab);
    ASSERT_EQ(cells.size(), kSlabs * kCellsPerSlab);
    EXPECT_EQ(slabs.used, kSlabs);
    GiveBack(cells);
    EXPECT_EQ(slabs.used, 1u);
    for (StringIdCell* cell : cells) ASSERT_FALSE(Contains(cell));
    // With one slab full, taking and giving back one cell again and again
    // keeps the second slab rather than making and freeing it each time.
    std::vector<StringIdCell*> full = TakeLive(kCellsPerSlab);
    EXPECT_EQ(slabs.used, 1u);
    for (int i = 0; i < 3; ++i) {
        GiveBack(TakeLive(1));
        EXPECT_EQ(slabs.used, 2u);
    }
    GiveBack(full);
    EXPECT_EQ(slabs.used, 1u);
}

TEST_F(CellArenaTest, ReleasingAllEmptiesTheArena) {
    std::vector<StringIdCell*> cells = TakeLive(kCellsPerSlab + 1);
    ReleaseAll();
    EXPECT_EQ(slabs.used, 0u);
    for (StringIdCell* cell : cells) ASSERT_FALSE(Contains(cell));
    EXPECT_EQ(TakeLive(1).size(), 1u);
}

}  // namespace
