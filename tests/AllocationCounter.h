#pragma once

// Counts the heap allocations the current thread makes while an instance is alive. The test
// binary's global operator new and delete are replaced in AllocationCounter.cpp so that every
// allocation, the framework's and the standard library's included, passes through the count.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();
    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    long count() const;
};
