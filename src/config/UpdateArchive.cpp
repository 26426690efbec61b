// The encrypted update archive.
#include "UpdateArchive.h"

#include "platform/FileSystem.h"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace config {

UpdateArchive::~UpdateArchive()
{
    Close();
}

bool UpdateArchive::Open(const std::string& path, const std::string& password)
{
    // An object can be opened again: the handle of an earlier archive is given back first, and a
    // failed open then leaves none.
    Close();
    int error = 0;
    m_archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    // zip_open does not test the password. A wrong one shows only when an encrypted member is
    // opened, so Read reports Unreadable while Open has returned true.
    if (m_archive && !password.empty())
        zip_set_default_password(m_archive, password.c_str());
    return m_archive != nullptr;
}

void UpdateArchive::Close()
{
    // Discarding frees the handle without writing. The null below lets Close run again from Open
    // or the destructor.
    if (m_archive)
        zip_discard(m_archive);
    m_archive = nullptr;
}

UpdateArchive::Member UpdateArchive::Read(const std::string& name, std::string& bytes) const
{
    if (!m_archive)
        return Member::Missing;
    zip_int64_t index = zip_name_locate(m_archive, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        return Member::Missing;
    // The name was found, so a failure from here on means a damaged or too large member, or one
    // the password does not open, and never a missing one.
    return ReadAt(static_cast<size_t>(index), bytes) ? Member::Read : Member::Unreadable;
}

std::vector<std::string> UpdateArchive::Names() const
{
    std::vector<std::string> names;
    if (!m_archive)
        return names;
    zip_int64_t count = zip_get_num_entries(m_archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(m_archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        // A name that cannot be had still takes a place, so position i in the result is the index
        // that ReadAt expects.
        names.emplace_back(name ? name : "");
    }
    return names;
}

bool UpdateArchive::ReadAt(size_t index, std::string& bytes) const
{
    bytes.clear();
    if (!m_archive)
        return false;
    zip_stat_t stat;
    zip_stat_init(&stat);
    // The size comes from the archive, so it is checked before the buffer is made. A member of
    // exactly 64 MiB still passes; one without a known size is refused.
    if (zip_stat_index(m_archive, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)
        || stat.size > static_cast<zip_uint64_t>(kMaxMemberSize))
        return false;
    zip_file_t* file = zip_fopen_index(m_archive, index, 0);
    if (!file)
        return false;
    bytes.resize(static_cast<size_t>(stat.size));
    zip_int64_t read = stat.size > 0 ? zip_fread(file, bytes.data(), stat.size) : 0;
    // A damaged member shows as a short read or a failed checksum at the end.
    char extra;
    // For a member of 10 bytes the first read must give 10 and the second 0. A second result of 1
    // means more data than the header states, and -1 a read or checksum error.
    bool complete = read == static_cast<zip_int64_t>(stat.size) && zip_fread(file, &extra, 1) == 0;
    zip_fclose(file);
    if (!complete)
        bytes.clear();
    return complete;
}

bool ListMembers(
    const std::string& path, const std::string& password, std::vector<MemberInfo>& members)
{
    members.clear();
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!archive)
        return false;
    if (!password.empty())
        zip_set_default_password(archive, password.c_str());
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        zip_stat_init(&stat);
        MemberInfo member;
        // A member whose header cannot be read keeps an empty name and size 0 but is still listed,
        // so the list stays in step with the archive's indexes.
        if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) == 0) {
            member.name = (stat.valid & ZIP_STAT_NAME) && stat.name ? stat.name : "";
            member.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        }
        // Opening checks the password's check byte; nothing is read.
        if (zip_file_t* file = zip_fopen_index(archive, index, 0)) {
            member.opens = true;
            zip_fclose(file);
        }
        members.push_back(std::move(member));
    }
    zip_discard(archive);
    return true;
}

namespace {

namespace fs = std::filesystem;

// The private folder in which an archive is rewritten: beside it, so that the finished file
// can be renamed into place.
fs::path WorkFolder(const std::string& path)
{
    fs::path target(path);
    fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // "data/Update.inf" gives "data/.clientupdate-tmp", and a bare "Update.inf" gives
    // "./.clientupdate-tmp".
    return folder / ".clientupdate-tmp";
}

// A copy of the archive under `copy`: a hard link when the file system has them (the old
// archive is never touched: the archive library replaces the link, not the file).
bool CopyForRewrite(const std::string& path, const fs::path& copy)
{
    if (::link(path.c_str(), copy.c_str()) == 0)
        return true;
    std::error_code error;
    return fs::copy_file(path, copy, fs::copy_options::overwrite_existing, error);
}

bool AddMember(
    zip_t* archive, const std::string& name, const std::string& bytes, const std::string& password)
{
    // The library gets a pointer, not a copy, and the last argument 0 keeps it from freeing the
    // buffer, so `bytes` must live until zip_close has run in ReplaceArchiveMember.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    zip_int64_t index = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW) : -1;
    if (index < 0) {
        // Only a successful zip_file_add takes over the source; after a failure it still belongs
        // to this function. A null source is accepted here.
        zip_source_free(source);
        return false;
    }
    return password.empty()
        || zip_file_set_encryption(
               archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, password.c_str())
        == 0;
}

} // namespace

void RemoveArchiveTemporaries(const std::string& path)
{
    std::error_code error;
    fs::remove_all(WorkFolder(path), error);
    platform::RemoveStaleTemporaries(path);
}

ArchiveWrite ReplaceArchiveMember(const std::string& path, const std::string& password,
    const std::string& name, const std::string& bytes)
{
    bool exists = platform::FileExists(path);
    if (exists) {
        int error = 0;
        // Opened once on trial before temporaries are removed or a folder is made, so an
        // unreadable archive ends the call with nothing touched.
        zip_t* probe = zip_open(path.c_str(), ZIP_RDONLY, &error);
        if (!probe)
            return ArchiveWrite::Unreadable;
        zip_discard(probe);
    }
    RemoveArchiveTemporaries(path);
    fs::path folder = WorkFolder(path);
    std::error_code error;
    fs::create_directory(folder, error);
    fs::path copy = folder / "archive";
    if (error || (exists && !CopyForRewrite(path, copy))) {
        fs::remove_all(folder, error);
        return ArchiveWrite::Failed;
    }
    int openError = 0;
    zip_t* archive = zip_open(copy.c_str(), exists ? 0 : ZIP_CREATE | ZIP_TRUNCATE, &openError);
    bool ok = archive != nullptr;
    if (ok) {
        // Unchanged members are copied by the library as they are stored.
        zip_int64_t count = zip_get_num_entries(archive, 0);
        // zip_delete only marks a member, so the indexes do not shift and the count taken before
        // the loop stays right. The comparison is exact in case, unlike the lookup in Read.
        for (zip_int64_t i = 0; ok && i < count; ++i) {
            const char* member
                = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (member && name == member)
                ok = zip_delete(archive, static_cast<zip_uint64_t>(i)) == 0;
        }
        ok = ok && AddMember(archive, name, bytes, password);
        // zip_close does the actual writing. On success it frees the handle; on failure the handle
        // stays valid, which is why only the failed path discards it.
        if (ok && zip_close(archive) != 0)
            ok = false;
        if (!ok)
            zip_discard(archive);
    }
    // The new archive is forced to disk before the rename, so that after a crash the name does not
    // lead to a file with missing contents.
    if (ok) {
        int descriptor = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        ok = descriptor >= 0 && ::fsync(descriptor) == 0;
        if (descriptor >= 0)
            ::close(descriptor);
    }
    ok = ok && std::rename(copy.c_str(), path.c_str()) == 0;
    // The folder goes in both cases; an error in removing it does not change the result, which is
    // already decided.
    fs::remove_all(folder, error);
    return ok ? ArchiveWrite::Written : ArchiveWrite::Failed;
}

bool WriteUpdateArchive(const std::string& path, const std::string& password,
    const std::vector<std::pair<std::string, std::string>>& members)
{
    std::string temporary = path + ".tmp";
    int error = 0;
    zip_t* archive = zip_open(temporary.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    bool ok = true;
    for (const auto& [name, bytes] : members) {
        // The bytes stay alive until zip_close, which reads them.
        zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        zip_int64_t index
            = source ? zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW) : -1;
        if (index < 0) {
            zip_source_free(source);
            ok = false;
            break;
        }
        if (!password.empty()
            && zip_file_set_encryption(
                   archive, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, password.c_str())
                != 0) {
            ok = false;
            break;
        }
    }
    if (!ok) {
        zip_discard(archive);
        std::remove(temporary.c_str());
        return false;
    }
    // An archive without members is not written by libzip at all; it still replaces the old.
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        std::remove(temporary.c_str());
        return false;
    }
    // The 22 bytes are the four given ones and 18 zeros, the zip format's end record of an archive
    // with no members.
    if (members.empty()) {
        std::FILE* empty = std::fopen(temporary.c_str(), "wb");
        static const char kEndOfCentralDirectory[22] = { 'P', 'K', 5, 6 };
        if (!empty || std::fwrite(kEndOfCentralDirectory, 1, 22, empty) != 22) {
            if (empty)
                std::fclose(empty);
            std::remove(temporary.c_str());
            return false;
        }
        std::fclose(empty);
    }
    // On disk before it takes the old archive's name.
    int descriptor = ::open(temporary.c_str(), O_RDONLY);
    if (descriptor >= 0) {
        ::fsync(descriptor);
        ::close(descriptor);
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace config
