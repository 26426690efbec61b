// The interned string table: hash chains of pool blocks under one lock.
#include "StringTable.h"

#include "DebugTrace.h"
#include "Exception.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace base {

namespace {

// Entry layout inside a pool block: length, next index in the chain, hash, text, NUL.
constexpr int32_t kEntryHeader = 12;

StringTable* s_instance = nullptr;
std::mutex s_instanceLock;

} // namespace

// The length seeds the hash and sets the step. Up to 63 units the step is 1 and each unit is mixed
// in; at 64 it is (64 >> 5) | 1 = 3, so the loop runs 21 times and mixes text[0] to text[20].
// Longer texts that differ only further on collide, which Intern resolves by comparing the whole
// text.
uint32_t HashText(const char16_t* text, uint32_t length)
{
    uint32_t hash = length;
    uint32_t step = (length >> 5) | 1;
    for (uint32_t remaining = length, i = 0; remaining >= step; remaining -= step, ++i)
        hash ^= (hash << 5) + (hash >> 2) + text[i];
    return hash;
}

// The bucket count starts at 4 and only ever doubles, so it stays a power of two and "hash & (size
// - 1)" can pick the bucket.
StringTable::StringTable()
    : m_pool(new MemoryPool(u"String"))
    , m_buckets(4, -1)
{
    m_ring[0] = 0;
    Intern(u"", 0); // the empty text always has handle 0
}

StringTable::~StringTable() = default;

StringTable& StringTable::Instance()
{
    std::lock_guard guard(s_instanceLock);
    if (!s_instance) {
        s_instance = new StringTable();
        // The qualified name is needed because AddRef(int32_t) hides the base class method that
        // counts the table itself.
        s_instance->MTRefCount::AddRef(); // the program's global reference
    }
    return *s_instance;
}

// The pointer is cleared under the lock but released outside it, so the destructor never runs
// while s_instanceLock is held.
void StringTable::DestroyInstance()
{
    StringTable* table;
    {
        std::lock_guard guard(s_instanceLock);
        table = s_instance;
        s_instance = nullptr;
    }
    if (table)
        table->MTRefCount::Release();
}

// The view's text points into the pool, so it may be used only while the table's lock is held and
// before the next allocation.
StringTable::EntryView StringTable::Entry(int32_t handle) const
{
    const char* data = m_pool->Data(handle);
    EntryView view;
    std::memcpy(&view.length, data, 4);
    std::memcpy(&view.next, data + 4, 4);
    std::memcpy(&view.hash, data + 8, 4);
    view.text = reinterpret_cast<const char16_t*>(data + kEntryHeader);
    return view;
}

void StringTable::SetNext(int32_t handle, int32_t next)
{
    std::memcpy(m_pool->Data(handle) + 4, &next, 4);
}

// A hit adds a reference to the existing entry; a miss puts a new entry at the head of its chain.
int32_t StringTable::Intern(const char16_t* text, int32_t length)
{
    std::lock_guard guard(Lock());
    if (length < 0)
        length = static_cast<int32_t>(std::char_traits<char16_t>::length(text));
    uint32_t hash = HashText(text, static_cast<uint32_t>(length));
    size_t bytes = static_cast<size_t>(length) * 2;
    for (int32_t at = m_buckets[hash & (m_buckets.size() - 1)]; at != -1;) {
        EntryView entry = Entry(at);
        if (entry.length == length && std::memcmp(entry.text, text, bytes) == 0) {
            if (length >= 1)
                ++m_pool->Refs(at);
            return at;
        }
        at = entry.next;
    }

    // Keeps length * 2 + 16 within int32_t: the largest length let through, 1073741815, asks for
    // 2147483646 bytes.
    if (length > (INT32_MAX - 16) / 2)
        throw OutOfMemoryException();
    // The header takes 12 bytes and the NUL 2, so "abc" uses 20 of the 22 bytes requested. The
    // data pointer is fetched only after Alloc, which may move blocks.
    int32_t handle = m_pool->Alloc(length * 2 + 16);
    char* data = m_pool->Data(handle);
    uint32_t bucket = hash & (m_buckets.size() - 1);
    std::memcpy(data, &length, 4);
    std::memcpy(data + 4, &m_buckets[bucket], 4);
    std::memcpy(data + 8, &hash, 4);
    std::memcpy(data + kEntryHeader, text, bytes);
    std::memset(data + kEntryHeader + bytes, 0, 2);
    m_buckets[bucket] = handle;
    // The empty text counts too, so the fifth entry grows the table from 4 to 8 buckets.
    if (++m_entryCount > m_buckets.size())
        Resize(static_cast<uint32_t>(m_buckets.size() * 2));
    return handle;
}

// Relinks the entries in place by their stored hash, so handles stay the same. Runs under the lock
// Intern already holds and must not take it again.
void StringTable::Resize(uint32_t bucketCount)
{
    DebugTrace("StringTable::Resize %d", static_cast<int>(bucketCount));
    std::vector<int32_t> buckets(bucketCount, -1);
    for (int32_t head : m_buckets) {
        for (int32_t at = head; at != -1;) {
            // This copy keeps the old next index, which SetNext overwrites before the loop moves
            // on.
            EntryView entry = Entry(at);
            uint32_t bucket = entry.hash & (bucketCount - 1);
            SetNext(at, buckets[bucket]);
            buckets[bucket] = at;
            at = entry.next;
        }
    }
    m_buckets.swap(buckets);
}

void StringTable::AddRef(int32_t handle)
{
    if (handle == 0)
        return;
    std::lock_guard guard(Lock());
    ++m_pool->Refs(handle);
}

// Walks the links rather than the entries, so removing the head of a chain and removing a later
// entry are the same single write.
void StringTable::Unlink(int32_t handle, uint32_t hash)
{
    int32_t* link = &m_buckets[hash & (m_buckets.size() - 1)];
    while (*link != -1) {
        if (*link == handle) {
            *link = Entry(handle).next;
            return;
        }
        int32_t at = *link;
        // The next field lives in the pool; relink through it in place.
        link = reinterpret_cast<int32_t*>(m_pool->Data(at) + 4);
    }
}

void StringTable::Release(int32_t handle)
{
    if (handle == 0)
        return;
    std::lock_guard guard(Lock());
    if (!m_pool->IsLive(handle))
        return;
    int32_t& refs = m_pool->Refs(handle);
    // Only the step from 1 to 0 removes the entry. It must leave its chain before Free, since the
    // chain runs through the block's own bytes.
    if (refs-- != 1)
        return;
    Unlink(handle, Entry(handle).hash);
    --m_entryCount;
    m_pool->Free(handle);
}

int32_t StringTable::Length(int32_t handle)
{
    if (handle == 0)
        return 0;
    std::lock_guard guard(Lock());
    return Entry(handle).length;
}

// The ring is shared by all callers, so calls from other threads also use it up.
const char16_t* StringTable::Text(int32_t handle)
{
    std::lock_guard guard(Lock());
    EntryView entry = Entry(handle);
    int32_t length = std::min(entry.length, kRingSize - 1);
    // The text and its NUL must fit in one piece: at position 40950 a text of 9 units still fits,
    // one of 10 starts again at 0.
    if (m_ringNext + length >= kRingSize)
        m_ringNext = 0;
    char16_t* copy = m_ring + m_ringNext;
    std::memcpy(copy, entry.text, static_cast<size_t>(length) * 2);
    copy[length] = 0;
    m_ringNext += length + 1;
    return copy;
}

std::u16string StringTable::Copy(int32_t handle)
{
    std::lock_guard guard(Lock());
    EntryView entry = Entry(handle);
    return std::u16string(entry.text, static_cast<size_t>(entry.length));
}

// An empty needle is found at index 0.
int32_t StringTable::Find(int32_t haystack, int32_t needle)
{
    std::lock_guard guard(Lock());
    EntryView hay = Entry(haystack);
    EntryView what = Entry(needle);
    size_t at = std::u16string_view(hay.text, static_cast<size_t>(hay.length))
                    .find(std::u16string_view(what.text, static_cast<size_t>(what.length)));
    return at == std::u16string_view::npos ? -1 : static_cast<int32_t>(at);
}

int StringTable::Compare(int32_t left, int32_t right)
{
    // Equal texts share one handle, so no text needs to be read here.
    if (left == right)
        return 0;
    std::lock_guard guard(Lock());
    // char16_t is unsigned, so the view comparison is the unsigned code-unit order.
    EntryView a = Entry(left);
    EntryView b = Entry(right);
    return std::u16string_view(a.text, static_cast<size_t>(a.length))
        .compare(std::u16string_view(b.text, static_cast<size_t>(b.length)));
}

int32_t StringTable::BucketCount()
{
    std::lock_guard guard(Lock());
    return static_cast<int32_t>(m_buckets.size());
}

// Includes the empty text, so a new table reports 1.
int32_t StringTable::EntryCount()
{
    std::lock_guard guard(Lock());
    return static_cast<int32_t>(m_entryCount);
}

int32_t StringTable::RefCountOf(int32_t handle)
{
    std::lock_guard guard(Lock());
    return m_pool->IsLive(handle) ? m_pool->Refs(handle) : 0;
}

} // namespace base
