// The encrypted update archive Update.inf: its members read by name without regard to case,
// and the archive written anew with a complete set of members.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct zip;

namespace config {

class UpdateArchive {
public:
    // The largest member read; larger ones count as unreadable.
    static constexpr int64_t kMaxMemberSize = 64 * 1024 * 1024;

    enum class Member { Missing, Unreadable, Read };

    UpdateArchive() = default;
    ~UpdateArchive();
    UpdateArchive(const UpdateArchive&) = delete;
    UpdateArchive& operator=(const UpdateArchive&) = delete;

    // Opens the archive for reading with the password; false when it is missing or not an
    // archive.
    bool Open(const std::string& path, const std::string& password);
    bool IsOpen() const { return m_archive != nullptr; }
    void Close();

    // Finds `name` (UTF-8) without regard to case and reads it whole into `bytes`.
    Member Read(const std::string& name, std::string& bytes) const;
    // The members' names in archive order.
    std::vector<std::string> Names() const;
    // Reads the member at `index` whole; false when it cannot be read completely.
    bool ReadAt(size_t index, std::string& bytes) const;

private:
    zip* m_archive = nullptr;
};

// A member as its header describes it; `opens` tells whether the password opens it (checked
// without inflating anything).
struct MemberInfo {
    std::string name;
    uint64_t size = 0;
    bool opens = false;
};
// The members of the archive in order; false when it cannot be opened.
bool ListMembers(
    const std::string& path, const std::string& password, std::vector<MemberInfo>& members);

// How ReplaceArchiveMember ended.
enum class ArchiveWrite { Written, Unreadable, Failed };

// Writes the archive at `path` anew with the member `name` (exact name; every member of that
// name goes) replaced by `bytes`, encrypted with the password and placed last. Every other
// member is copied as it is stored, without inflating or decrypting it, so memory stays small
// whatever the archive holds. A missing archive is created with that one member; one that
// exists but cannot be opened is left alone (Unreadable). The old archive is replaced only by
// a complete new one, written in a private folder beside it that the next write clears.
ArchiveWrite ReplaceArchiveMember(const std::string& path, const std::string& password,
    const std::string& name, const std::string& bytes);

// Removes what interrupted writes of the archive at `path` left behind.
void RemoveArchiveTemporaries(const std::string& path);

// Writes an archive with `members` (name, bytes) in order, each encrypted with the password,
// to "<path>.tmp" and renames it over `path`, so that `path` is always either the old archive
// or the complete new one. False (and no temporary file left) when anything fails.
bool WriteUpdateArchive(const std::string& path, const std::string& password,
    const std::vector<std::pair<std::string, std::string>>& members);

} // namespace config
