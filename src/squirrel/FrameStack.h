// A stack whose elements never move: frames are addressed by pointer while calls nest.
#pragma once

#include "Inline.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace squirrel {

// Elements live in fixed-size chunks that are kept for reuse, so pushing and popping in a
// deep recursion neither moves frames nor allocates after the first descent.
template <typename T, size_t kChunk = 64> class FrameStack {
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    T& operator[](size_t index) { return m_chunks[index / kChunk][index % kChunk]; }
    // The top element, kept as a pointer: returns read it after every call.
    T& back() { return *m_back; }

    void push_back(T&& value) { Push() = std::move(value); }
    // A new top element, left as the previous user of the slot reset it.
    SQ_ALWAYS_INLINE T& Push()
    {
        size_t index = m_size++;
        if (index % kChunk != 0)
            return *++m_back;
        if (index == m_chunks.size() * kChunk)
            m_chunks.push_back(std::make_unique<T[]>(kChunk));
        m_back = m_chunks[index / kChunk].get();
        return *m_back;
    }
    // Drops the top element without resetting it; the caller has released what it holds.
    SQ_ALWAYS_INLINE void PopReleased()
    {
        --m_size;
        if (m_size % kChunk != 0)
            --m_back;
        else
            m_back = m_size == 0 ? nullptr : &(*this)[m_size - 1];
    }
    void pop_back()
    {
        *m_back = T();
        PopReleased();
    }
    void clear()
    {
        while (m_size > 0)
            pop_back();
    }

    template <typename F> void ForEach(F&& visit)
    {
        for (size_t i = 0; i < m_size; ++i)
            visit((*this)[i]);
    }

private:
    std::vector<std::unique_ptr<T[]>> m_chunks;
    size_t m_size = 0;
    T* m_back = nullptr;
};

} // namespace squirrel
