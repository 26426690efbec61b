// The game folder seen through descriptors: every path below it is opened one name at a time,
// never through a link, so a link planted in the folder can neither be followed nor written.
#pragma once

#include "DataPatch.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace install {

// An owned descriptor.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept
        : m_fd(other.Release())
    {
    }
    Descriptor& operator=(Descriptor&& other) noexcept;
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }
    int Release();
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// A whole file mapped for reading (a file of 0 bytes has no map and no data).
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the regular file open as `fd`; false when it cannot be mapped.
    bool Map(int fd);
    const uint8_t* Data() const { return m_data; }
    uint64_t Size() const { return m_size; }

private:
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};

// Opens the folder that holds `path` (relative, '/'-separated) below the folder `root`, and
// sets `leaf` to the path's last name. `create` makes missing folders (mode 0755). An invalid
// descriptor with errno set when a name is missing (ENOENT), is a link (ELOOP) or is not a
// folder (ENOTDIR).
Descriptor OpenParent(int root, const std::string& path, bool create, std::string& leaf);

// What is at a path: nothing, a regular file (its size and permission bits), a folder, or
// something else (a link, a device, or a path through a link).
struct PathState {
    enum class Kind { Absent, Regular, Folder, Other } kind = Kind::Absent;
    uint64_t size = 0;
    uint32_t mode = 0;
};
PathState Inspect(int root, const std::string& path);

// Opens the regular file at `path` below `root` for reading, never through a link.
Descriptor OpenRegular(int root, const std::string& path);

// The SHA-256 of the file open as `fd`; `done` grows by the bytes read. Empty when it cannot
// be read.
std::optional<Digest> HashOpenFile(int fd, std::atomic<int64_t>* done = nullptr);

// Removes the folders of `path` below `root`, deepest first, while they are empty.
void RemoveEmptyParents(int root, const std::string& path);

} // namespace install
