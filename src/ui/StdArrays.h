// The toolkit's arrays: of pointers (listeners, timers, controls) and of fixed-size records
// (alpha overlays). Storage grows by doubling, from 11 elements.
#pragma once

#include <cstddef>
#include <cstring>
#include <vector>

namespace ui {

class CStdPtrArray {
public:
    explicit CStdPtrArray(int preallocate = 0)
    {
        m_items.reserve(static_cast<size_t>(preallocate));
    }

    bool IsEmpty() const { return m_items.empty(); }
    int GetSize() const { return static_cast<int>(m_items.size()); }
    // The element at an index; null outside the array.
    void* GetAt(int index) const
    {
        return index >= 0 && index < GetSize() ? m_items[static_cast<size_t>(index)] : nullptr;
    }
    void* operator[](int index) const { return GetAt(index); }
    // The first index of the element, or -1.
    int Find(const void* item) const
    {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i] == item)
                return static_cast<int>(i);
        return -1;
    }
    bool Add(void* item)
    {
        Grow();
        m_items.push_back(item);
        return true;
    }
    bool InsertAt(int index, void* item)
    {
        if (index < 0 || index > GetSize())
            return false;
        Grow();
        m_items.insert(m_items.begin() + index, item);
        return true;
    }
    bool SetAt(int index, void* item)
    {
        if (index < 0 || index >= GetSize())
            return false;
        m_items[static_cast<size_t>(index)] = item;
        return true;
    }
    // Removes the element at an index; the elements after it move down.
    bool Remove(int index)
    {
        if (index < 0 || index >= GetSize())
            return false;
        m_items.erase(m_items.begin() + index);
        return true;
    }
    void Empty() { m_items.clear(); }

private:
    // Capacity doubles when full, or becomes 11 when there was none.
    void Grow()
    {
        if (m_items.size() == m_items.capacity())
            m_items.reserve(m_items.capacity() == 0 ? 11 : m_items.capacity() * 2);
    }
    std::vector<void*> m_items;
};

// Records of one size, copied in and out.
class CStdValArray {
public:
    explicit CStdValArray(size_t elementSize)
        : m_elementSize(elementSize)
    {
    }

    bool IsEmpty() const { return m_bytes.empty(); }
    int GetSize() const { return static_cast<int>(m_bytes.size() / m_elementSize); }
    // The element at an index; null outside the array (valid until the next change).
    void* GetAt(int index)
    {
        return index >= 0 && index < GetSize()
            ? m_bytes.data() + static_cast<size_t>(index) * m_elementSize
            : nullptr;
    }
    bool Add(const void* element)
    {
        if (m_bytes.size() == m_bytes.capacity())
            m_bytes.reserve(m_bytes.capacity() == 0 ? 11 * m_elementSize : m_bytes.capacity() * 2);
        const auto* bytes = static_cast<const unsigned char*>(element);
        m_bytes.insert(m_bytes.end(), bytes, bytes + m_elementSize);
        return true;
    }
    bool Remove(int index)
    {
        if (index < 0 || index >= GetSize())
            return false;
        auto at = m_bytes.begin()
            + static_cast<std::ptrdiff_t>(static_cast<size_t>(index) * m_elementSize);
        m_bytes.erase(at, at + static_cast<std::ptrdiff_t>(m_elementSize));
        return true;
    }
    void Empty() { m_bytes.clear(); }

private:
    size_t m_elementSize;
    std::vector<unsigned char> m_bytes;
};

} // namespace ui
