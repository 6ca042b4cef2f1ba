#pragma once

// The test executable replaces the global operator new: armed, it fails the
// n-th allocation (throwing std::bad_alloc, or answering null for the
// nothrow forms).  Every library in the process allocates through it.
namespace failing_new {

void Arm(long n);
void Disarm();
// Whether an armed allocation failed since Arm.
bool Failed();

// Allocations of the test host itself (its message log) never fail.
class Exempt {
public:
    Exempt();
    ~Exempt();
    Exempt(const Exempt&) = delete;
    Exempt& operator=(const Exempt&) = delete;

private:
    bool was_;
};

}  // namespace failing_new
