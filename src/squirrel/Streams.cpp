// Blob and file streams.
#include "Streams.h"

#include <algorithm>
#include <cstring>

namespace squirrel {

// Returns fewer bytes than asked near the end, and 0 at the end. An empty blob may have no
// storage, so memcpy is skipped for 0 bytes.
size_t BlobStream::Read(void* buffer, size_t size)
{
    size_t available = m_position < m_length ? m_length - m_position : 0;
    size_t count = std::min(size, available);
    if (count > 0)
        std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
    return count;
}

size_t BlobStream::Write(const void* buffer, size_t size)
{
    if (size == 0)
        return 0;
    // Storage only grows here, and it can be larger than m_length, which marks the end of the
    // valid bytes.
    if (m_position + size > m_bytes.size())
        m_bytes.resize(m_position + size);
    std::memcpy(m_bytes.data() + m_position, buffer, size);
    m_position += size;
    // Overwriting in the middle keeps the length: with length 4 and position 2, writing 1 byte
    // leaves 4, writing 5 makes it 7.
    m_length = std::max(m_length, m_position);
    return size;
}

bool BlobStream::Seek(int64_t offset, Origin origin)
{
    int64_t base = origin == Origin::Begin ? 0 : origin == Origin::Current ? Tell() : Length();
    int64_t target = base + offset;
    // The end itself is a valid position, anything past it is not. A refused seek leaves the
    // position alone.
    if (target < 0 || target > Length())
        return false;
    m_position = static_cast<size_t>(target);
    return true;
}

// Changes the storage. Growing leaves the length as it is; shrinking below it cuts the length and
// pulls the position back with it.
void BlobStream::Resize(size_t size)
{
    m_bytes.resize(size);
    if (size < m_length)
        m_length = size;
    m_position = std::min(m_position, m_length);
}

FileStream::~FileStream()
{
    // A file that isn't owned stays open for whoever holds it.
    if (m_owned && m_file)
        std::fclose(m_file);
}

size_t FileStream::Read(void* buffer, size_t size)
{
    // With an element size of 1 the result is a count of bytes.
    return std::fread(buffer, 1, size, m_file);
}

size_t FileStream::Write(const void* buffer, size_t size)
{
    return std::fwrite(buffer, 1, size, m_file);
}

bool FileStream::Seek(int64_t offset, Origin origin)
{
    int whence = origin == Origin::Begin ? SEEK_SET
        : origin == Origin::Current      ? SEEK_CUR
                                         : SEEK_END;
    return std::fseek(m_file, static_cast<long>(offset), whence) == 0;
}

int64_t FileStream::Tell()
{
    return std::ftell(m_file);
}

int64_t FileStream::Length()
{
    // The length is found by seeking to the end, so the position is saved first and restored
    // after.
    long here = std::ftell(m_file);
    if (here < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
        return 0;
    long end = std::ftell(m_file);
    std::fseek(m_file, here, SEEK_SET);
    return end;
}

bool FileStream::AtEnd()
{
    // Compares positions, so it is true as soon as the last byte is read, whereas feof needs a
    // failed read first.
    return Tell() >= Length();
}

bool FileStream::Flush()
{
    return std::fflush(m_file) == 0;
}

} // namespace squirrel
