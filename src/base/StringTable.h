// The process-wide table of interned UTF-16 texts, addressed by 32-bit handles.
#pragma once

#include "MemoryPool.h"
#include "RefCount.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Equal texts share one entry and one handle (the index of the entry's pool block). Entries are
// reference counted; handle 0 is the empty text, interned first and never counted. Every
// operation runs under the table's single lock; texts move when the pool compacts, so callers
// only ever receive copies.
class StringTable : public MTRefCount {
public:
    static constexpr int32_t kRingSize = 40960;

    StringTable();
    ~StringTable() override;

    // The process-wide table, created on first use.
    static StringTable& Instance();
    // Destroys the process-wide table (end of the program); handles must not be used after.
    static void DestroyInstance();

    // Returns the handle of the text (length -1: up to the NUL), creating the entry when needed.
    // Each call for a non-empty text counts one reference, owned by the caller.
    int32_t Intern(const char16_t* text, int32_t length = -1);
    int32_t Intern(std::u16string_view text)
    {
        return Intern(text.data(), static_cast<int32_t>(text.size()));
    }

    // Adds or drops one reference; the entry is removed when its count reaches 0. Handle 0 is
    // never counted.
    void AddRef(int32_t handle);
    void Release(int32_t handle);

    // The length of the text in code units.
    int32_t Length(int32_t handle);
    // A NUL-terminated copy in the scratch ring: valid until the ring wraps around to it. Texts
    // longer than 40,959 code units are cut.
    const char16_t* Text(int32_t handle);
    // A copy of the whole text.
    std::u16string Copy(int32_t handle);
    // Index of the first occurrence of needle's text in haystack's text, or -1.
    int32_t Find(int32_t haystack, int32_t needle);
    // Code-unit comparison as unsigned 16-bit values; a prefix sorts first.
    int Compare(int32_t left, int32_t right);

    // Introspection for tests and traces.
    int32_t BucketCount();
    int32_t EntryCount();
    int32_t RefCountOf(int32_t handle);

private:
    struct EntryView {
        int32_t length;
        int32_t next;
        uint32_t hash;
        const char16_t* text;
    };
    EntryView Entry(int32_t handle) const;
    void SetNext(int32_t handle, int32_t next);
    void Resize(uint32_t bucketCount);
    void Unlink(int32_t handle, uint32_t hash);

    Ref<MemoryPool> m_pool;
    std::vector<int32_t> m_buckets;
    uint32_t m_entryCount = 0;
    char16_t m_ring[kRingSize];
    int32_t m_ringNext = 0;
};

// The hash of the table: every code unit of texts shorter than 64, a stride over longer ones.
uint32_t HashText(const char16_t* text, uint32_t length);

} // namespace base
