/*
 * Replaces the global allocation operators with malloc and free behind a counter that can make one
 * chosen allocation fail. Arm picks the allocation, the operators ask FailsNow before they
 * allocate, and Failed tells afterwards whether the chosen one was reached. An Exempt object takes
 * the allocations made during its lifetime out of the count.
 */
#include "support/FailingNew.h"

#include <cstdlib>
#include <new>

namespace failing_new {
namespace {

// Zero-based number of the allocation to fail; a negative value means disarmed.
long failAt = -1;
long count = 0;
bool failed = false;
bool exempt = false;

// Disarmed or exempt allocations return before the increment, so they do not shift the count.
// After Arm(2) the calls see count 0, 1 and 2, and the third fails. The count then moves past
// failAt, so later allocations succeed until Arm is called again.
bool FailsNow() {
    if (failAt < 0 || exempt) return false;
    if (count++ != failAt) return false;
    failed = true;
    return true;
}

}  // namespace

void Arm(long n) {
    failAt = n;
    count = 0;
    failed = false;
}
// Leaves the failed flag alone, so Failed still answers for the last armed run.
void Disarm() { failAt = -1; }
bool Failed() { return failed; }

// The earlier value is saved so that a nested Exempt, when it ends, does not end the outer one.
Exempt::Exempt() : was_(exempt) { exempt = true; }
Exempt::~Exempt() { exempt = was_; }

}  // namespace failing_new

// Plain malloc and free underneath, so that the sanitizers and valgrind still
// see every block.
void* operator new(std::size_t size) {
    // malloc(0) may answer null, which would look like a failure here, so a zero size asks for one
    // byte.
    void* block = failing_new::FailsNow() ? nullptr : std::malloc(size ? size : 1);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
// Forwards without asking FailsNow itself, so that one array allocation is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return failing_new::FailsNow() ? nullptr : std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }

// The aligned forms, for blocks aligned past what malloc gives.  Not on
// Windows: each DLL keeps its own C++ runtime, so the runtime's blocks never
// come here, and the C library there has no aligned_alloc.
#if !defined(_WIN32)
namespace {
void* AlignedBlock(std::size_t size, std::align_val_t align) {
    auto alignment = static_cast<std::size_t>(align);
    // aligned_alloc wants a size that is a multiple of the alignment. For size 100 and alignment
    // 64, (100 + 63) / 64 * 64 gives 128. Size 0 rounds to 0, so one whole alignment unit is asked
    // for instead.
    std::size_t rounded = (size + alignment - 1) / alignment * alignment;
    return std::aligned_alloc(alignment, rounded ? rounded : alignment);
}
}  // namespace
void* operator new(std::size_t size, std::align_val_t align) {
    void* block = failing_new::FailsNow() ? nullptr : AlignedBlock(size, align);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new[](std::size_t size, std::align_val_t align) { return operator new(size, align); }
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return failing_new::FailsNow() ? nullptr : AlignedBlock(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t& tag) noexcept {
    return operator new(size, align, tag);
}
// Blocks from aligned_alloc are released with plain free, so the alignment is not needed here.
void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
#endif
