// The allocator of a table's nodes. Blocks of 2 MiB and more get a mapping of their own,
// aligned and marked for transparent huge pages: a table of a million keys then takes its
// memory in a few dozen page faults instead of thousands, and a replaced block goes straight
// back to the system. Smaller blocks come from the heap as usual. Only for blocks that are
// written whole as soon as they are made (a table's nodes are), as a huge page counts as
// resident once any byte of it is touched.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>

namespace squirrel {

template <typename T> class BlockAllocator {
public:
    using value_type = T;

    BlockAllocator() = default;
    template <typename U> BlockAllocator(const BlockAllocator<U>&) { }

    T* allocate(size_t count)
    {
        if (count > SIZE_MAX / sizeof(T) - kHugePage)
            throw std::bad_alloc();
        size_t bytes = count * sizeof(T);
        if (bytes < kHugePage)
            return static_cast<T*>(::operator new(bytes));
        size_t size = Rounded(bytes);
        // Mapped with a huge page to spare, then trimmed to an aligned range.
        void* mapped = mmap(
            nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        auto start = reinterpret_cast<uintptr_t>(mapped);
        uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
        if (aligned > start)
            munmap(mapped, aligned - start);
        if (size_t tail = start + size + kHugePage - (aligned + size))
            munmap(reinterpret_cast<void*>(aligned + size), tail);
        madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
        return reinterpret_cast<T*>(aligned);
    }

    void deallocate(T* block, size_t count)
    {
        size_t bytes = count * sizeof(T);
        if (bytes < kHugePage)
            ::operator delete(block);
        else
            munmap(block, Rounded(bytes));
    }

    template <typename U> bool operator==(const BlockAllocator<U>&) const { return true; }

private:
    static constexpr size_t kHugePage = size_t(2) << 20;
    static size_t Rounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }
};

} // namespace squirrel
