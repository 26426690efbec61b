// Byte streams behind the blob and file classes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

namespace squirrel {

class Stream {
public:
    enum class Origin { Begin, Current, End };
    virtual ~Stream() = default;
    // Reads up to size bytes; returns how many were read.
    virtual size_t Read(void* buffer, size_t size) = 0;
    virtual size_t Write(const void* buffer, size_t size) = 0;
    // False when the position would leave the stream.
    virtual bool Seek(int64_t offset, Origin origin) = 0;
    virtual int64_t Tell() = 0;
    virtual int64_t Length() = 0;
    virtual bool AtEnd() = 0;
    virtual bool Flush() = 0;
};

// A growable byte buffer with a position. Its length and its allocation are distinct: resizing
// down shortens the blob, resizing up only reserves room.
class BlobStream final : public Stream {
public:
    explicit BlobStream(size_t size)
        : m_bytes(size)
        , m_length(size)
    {
    }
    size_t Read(void* buffer, size_t size) override;
    size_t Write(const void* buffer, size_t size) override;
    bool Seek(int64_t offset, Origin origin) override;
    int64_t Tell() override { return static_cast<int64_t>(m_position); }
    int64_t Length() override { return static_cast<int64_t>(m_length); }
    bool AtEnd() override { return m_position >= m_length; }
    bool Flush() override { return true; }
    void Resize(size_t size);
    uint8_t* Data() { return m_bytes.data(); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_length;
    size_t m_position = 0;
};

// A C stream; closed when the object goes unless it belongs to the process (stdin, stdout...).
class FileStream final : public Stream {
public:
    FileStream(std::FILE* file, bool owned)
        : m_file(file)
        , m_owned(owned)
    {
    }
    ~FileStream() override;
    size_t Read(void* buffer, size_t size) override;
    size_t Write(const void* buffer, size_t size) override;
    bool Seek(int64_t offset, Origin origin) override;
    int64_t Tell() override;
    int64_t Length() override;
    bool AtEnd() override;
    bool Flush() override;

private:
    std::FILE* m_file;
    bool m_owned;
};

} // namespace squirrel
