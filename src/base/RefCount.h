// Reference-counted base classes and the smart pointer that holds one reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace base {

// A plain reference count for objects used by one thread at a time.
class RefCount {
public:
    RefCount() = default;
    RefCount(const RefCount&) = delete;
    RefCount& operator=(const RefCount&) = delete;
    virtual ~RefCount() = default;

    // Adds one reference.
    void AddRef() { ++m_refs; }
    // Drops one reference; the object deletes itself when the last one goes.
    void Release()
    {
        if (--m_refs == 0)
            delete this;
    }
    int32_t RefCountValue() const { return m_refs; }

private:
    int32_t m_refs = 0;
};

// A reference count changed atomically, with a lock for the object's own state.
class MTRefCount {
public:
    MTRefCount() = default;
    MTRefCount(const MTRefCount&) = delete;
    MTRefCount& operator=(const MTRefCount&) = delete;
    virtual ~MTRefCount() = default;

    void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t RefCountValue() const { return m_refs.load(); }

protected:
    // The object's lock; derived classes guard their state with it.
    std::mutex& Lock() const { return m_lock; }

private:
    std::atomic<int32_t> m_refs { 0 };
    mutable std::mutex m_lock;
};

// Holds one counted reference to a RefCount or MTRefCount object.
template <typename T> class Ref {
public:
    Ref() = default;
    Ref(T* object)
        : m_object(object)
    {
        if (m_object)
            m_object->AddRef();
    }
    Ref(const Ref& other)
        : Ref(other.m_object)
    {
    }
    Ref(Ref&& other) noexcept
        : m_object(std::exchange(other.m_object, nullptr))
    {
    }
    ~Ref()
    {
        if (m_object)
            m_object->Release();
    }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(m_object, other.m_object);
        return *this;
    }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};

} // namespace base
