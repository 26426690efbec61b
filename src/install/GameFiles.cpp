// Descriptor-relative access to the game folder.
#include "GameFiles.h"

#include "Digests.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace install {

// Reaches files below a root folder through descriptors, opening each path one name at a time with
// O_NOFOLLOW. OpenParent does that walk and leaves the last name to its caller; Inspect,
// OpenRegular and RemoveEmptyParents build on it and act on that name relative to the folder it
// returns. Failures travel as an invalid descriptor plus errno. Descriptor and MappedFile own what
// they hold and release it once, also after a move.
Descriptor& Descriptor::operator=(Descriptor&& other) noexcept
{
    if (this != &other)
        Reset(other.Release());
    return *this;
}

int Descriptor::Release()
{
    return std::exchange(m_fd, -1);
}

void Descriptor::Reset(int fd)
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

MappedFile::~MappedFile()
{
    if (m_data)
        ::munmap(m_data, m_size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept
{
    if (this != &other) {
        if (m_data)
            ::munmap(m_data, m_size);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool MappedFile::Map(int fd)
{
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    m_size = static_cast<uint64_t>(info.st_size);
    // mmap refuses a length of 0, so an empty file succeeds with null data. When mmap fails below,
    // m_size returns to 0 so that Size() does not promise bytes that Data() lacks.
    if (m_size == 0)
        return true;
    void* data = ::mmap(nullptr, m_size, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        m_size = 0;
        return false;
    }
    m_data = static_cast<uint8_t*>(data);
    return true;
}

Descriptor OpenParent(int root, const std::string& path, bool create, std::string& leaf)
{
    // A duplicate, so that Reset can close each folder on the way without closing the caller's
    // `root`. For `data/maps/a.bin` the loop opens `data`, then `maps`, and `leaf` becomes
    // `a.bin`; a path without a slash returns the duplicate itself.
    Descriptor current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    size_t start = 0;
    for (size_t slash = path.find('/'); slash != std::string::npos && current.Valid();
         start = slash + 1, slash = path.find('/', start)) {
        std::string name = path.substr(start, slash - start);
        constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
        int next = ::openat(current.Get(), name.c_str(), kFlags);
        if (next < 0 && errno == ENOENT && create) {
            // EEXIST means someone else made the name in between; the second open still refuses it
            // if it is a link or a file.
            if (::mkdirat(current.Get(), name.c_str(), 0755) == 0 || errno == EEXIST)
                next = ::openat(current.Get(), name.c_str(), kFlags);
        }
        // A link says so (ELOOP); a file where a folder should be stays ENOTDIR.
        struct stat info;
        if (next < 0 && errno == ENOTDIR
            && ::fstatat(current.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISLNK(info.st_mode))
            errno = ELOOP;
        current.Reset(next);
    }
    leaf = path.substr(start);
    return current;
}

PathState Inspect(int root, const std::string& path)
{
    std::string leaf;
    Descriptor parent = OpenParent(root, path, false, leaf);
    PathState state;
    if (!parent.Valid()) {
        // Below a file there is nothing yet (the patch may replace that file by a folder);
        // below a link there is something the patch must not reach.
        state.kind = errno == ENOENT || errno == ENOTDIR ? PathState::Kind::Absent
                                                         : PathState::Kind::Other;
        return state;
    }
    struct stat info;
    if (::fstatat(parent.Get(), leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        state.kind = errno == ENOENT ? PathState::Kind::Absent : PathState::Kind::Other;
        return state;
    }
    if (!S_ISREG(info.st_mode)) {
        state.kind = S_ISDIR(info.st_mode) ? PathState::Kind::Folder : PathState::Kind::Other;
        return state;
    }
    state.kind = PathState::Kind::Regular;
    state.size = static_cast<uint64_t>(info.st_size);
    state.mode = info.st_mode & 0777;
    return state;
}

Descriptor OpenRegular(int root, const std::string& path)
{
    std::string leaf;
    Descriptor parent = OpenParent(root, path, false, leaf);
    if (!parent.Valid())
        return parent;
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the fstat below could turn
    // it away.
    Descriptor file(
        ::openat(parent.Get(), leaf.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (file.Valid() && (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode))) {
        // errno is set after Reset, because the close in it may change errno.
        file.Reset();
        errno = EINVAL;
    }
    return file;
}

std::optional<Digest> HashOpenFile(int fd, std::atomic<int64_t>* done)
{
    MappedFile file;
    if (!file.Map(fd))
        return std::nullopt;
    if (file.Size())
        ::madvise(const_cast<uint8_t*>(file.Data()), file.Size(), MADV_SEQUENTIAL);
    Sha256 sha;
    // Pieces of 4 MiB: progress moves, and the pages read stay few.
    constexpr uint64_t kPiece = 4 << 20;
    for (uint64_t offset = 0; offset < file.Size(); offset += kPiece) {
        // A file of 10 MiB goes in as 4, 4 and 2.
        uint64_t length = std::min(kPiece, file.Size() - offset);
        sha.Add(file.Data() + offset, length);
        if (done)
            done->fetch_add(static_cast<int64_t>(length));
    }
    return sha.Finish();
}

void RemoveEmptyParents(int root, const std::string& path)
{
    // For `a/b/c.bin` this tries `a/b`, then `a`. unlinkat refuses a folder that still holds
    // something, which serves as the test for empty; the first refusal ends the loop, since the
    // folders above hold that one.
    for (size_t slash = path.rfind('/'); slash != std::string::npos && slash > 0;
         slash = path.rfind('/', slash - 1)) {
        std::string leaf;
        Descriptor parent = OpenParent(root, path.substr(0, slash), false, leaf);
        if (!parent.Valid() || ::unlinkat(parent.Get(), leaf.c_str(), AT_REMOVEDIR) != 0)
            return;
    }
}

} // namespace install
