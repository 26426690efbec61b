// The stage folder, its journal, and the commit that can be interrupted at any moment.
#include "Stage.h"

#include "Applier.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

namespace install {

namespace {

constexpr const char* kJournal = "journal";
constexpr const char* kJournalNew = "journal.new";
constexpr const char* kOldFolder = "old";
// The identity fills the rest of this first line, and each later line is one record. Identity,
// names and paths must therefore hold no newline.
constexpr const char* kJournalHead = "clientupdate-stage 1 ";
// A journal names every path of a patch once or twice: a cap far above any real one.
constexpr off_t kMaxJournal = 1ll << 30;

// A symbolic link counts as itself, even if its target is gone. Every failure of the lookup reads
// as "not there".
bool Exists(int folder, const std::string& name)
{
    struct stat info;
    return ::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// A write may take only part of the bytes, so the loop goes on from `done`. A result of 0 counts
// as failure, as retrying it could loop forever.
bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Removes everything in the folder open as `folder` (its sub-folders too).
void EmptyFolder(int folder)
{
    // Opening "." again gives the listing a descriptor of its own, which closedir closes, while
    // the caller's `folder` stays open.
    Descriptor copy(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* listing = copy.Valid() ? ::fdopendir(copy.Release()) : nullptr;
    if (!listing)
        return;
    while (dirent* entry = ::readdir(listing)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Unlinking is tried first and fails on a folder, which is then emptied and removed. Links
        // go here as links, and O_NOFOLLOW below keeps the recursion inside the stage.
        if (::unlinkat(folder, name.c_str(), 0) == 0)
            continue;
        Descriptor inner(
            ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (inner.Valid()) {
            EmptyFolder(inner.Get());
            ::unlinkat(folder, name.c_str(), AT_REMOVEDIR);
        }
    }
    ::closedir(listing);
}

// Reads errno, so it must be called before another call can change it. It returns false so that
// callers can fail in one statement.
bool Fail(StageError& failure, const std::string& path)
{
    failure.path = path;
    failure.error = errno ? errno : EIO;
    return false;
}

} // namespace

// The root descriptor is kept for later moves and must stay open while the stage is in use. With
// `create`, a folder left by an earlier run is opened as it is, so its journal can be read.
bool Stage::Open(int root, bool create)
{
    m_root = root;
    if (create && ::mkdirat(root, kStageFolder, 0700) != 0 && errno != EEXIST)
        return false;
    m_folder.Reset(::openat(root, kStageFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return m_folder.Valid();
}

// Rebuilds the state in memory from the journal alone. After false the fields may be partly
// filled, so only a true result makes them usable.
bool Stage::ReadJournal()
{
    m_identity.clear();
    m_staged.clear();
    m_plan = {};
    m_commitBegun = m_asideDone = m_placed = false;
    // O_NONBLOCK keeps the open from waiting if the name is a pipe; the S_ISREG test then refuses
    // it.
    Descriptor file(::openat(Folder(), kJournal, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info;
    if (!file.Valid() || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)
        || info.st_size > kMaxJournal)
        return false;
    std::string text(static_cast<size_t>(info.st_size), '\0');
    if (::pread(file.Get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return false;
    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line.rfind(kJournalHead, 0) != 0)
        return false;
    m_identity = line.substr(std::strlen(kJournalHead));
    // A line cut short by a crash is the last one, and is ignored: what it would have said is
    // found again from the folder.
    while (std::getline(lines, line)) {
        // getline reaches the end of the text without a newline only on an unfinished line. A
        // complete last line ends in one and is kept.
        if (lines.eof() && !text.empty() && text.back() != '\n')
            break;
        std::string word = line.substr(0, line.find(' '));
        std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
        // Only the first space splits, so paths may contain spaces but staged names in "place"
        // lines may not: "aside 0 data/my file" gives number 0 and path "data/my file".
        size_t space = rest.find(' ');
        if (word == "staged") {
            m_staged.insert(rest);
        } else if (word == "aside" && space != std::string::npos) {
            // The number is also the file's name in the old folder, so the lines must count 0, 1,
            // 2 without a gap for index and file to match.
            if (rest.substr(0, space) != std::to_string(m_plan.aside.size()))
                return false;
            m_plan.aside.push_back(rest.substr(space + 1));
        } else if (word == "place" && space != std::string::npos) {
            m_plan.place.emplace_back(rest.substr(0, space), rest.substr(space + 1));
        } else if (word == "commit") {
            m_commitBegun = true;
        } else if (word == "aside-done") {
            m_asideDone = true;
        } else if (word == "placed") {
            m_placed = true;
        } else {
            return false;
        }
    }
    return true;
}

// Replaces the journal whole: the new text is synced before the rename, and the folder after it. A
// crash leaves either the former journal or the complete new one, never a mix.
bool Stage::WriteJournal(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    ::unlinkat(Folder(), kJournalNew, 0);
    Descriptor file(::openat(
        Folder(), kJournalNew, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.Valid() || !WriteAll(file.Get(), text) || ::fsync(file.Get()) != 0)
        return false;
    if (::renameat(Folder(), kJournalNew, Folder(), kJournal) != 0)
        return false;
    return ::fsync(Folder()) == 0;
}

bool Stage::Append(const std::string& line)
{
    Descriptor file(::openat(Folder(), kJournal, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    return file.Valid() && WriteAll(file.Get(), line + "\n") && ::fdatasync(file.Get()) == 0;
}

// Keeps staged files only for the same identity with no commit begun. Otherwise the folder is
// emptied, including old files set aside, so an interrupted commit must go through Resume first.
bool Stage::Start(const std::string& identity)
{
    if (ReadJournal() && m_identity == identity && !m_commitBegun)
        return true;
    // Another patch's stage, or none readable: it starts empty.
    EmptyFolder(Folder());
    m_identity = identity;
    m_staged.clear();
    return WriteJournal({ kJournalHead + identity });
}

bool Stage::MarkStaged(const std::string& name)
{
    // The journal comes first, so the set never names a file that the journal lacks.
    if (!Append("staged " + name))
        return false;
    m_staged.insert(name);
    return true;
}

bool Stage::Commit(const CommitPlan& plan, StageError& failure)
{
    // The full plan is on disk before the first file moves, so Resume can finish or undo it after
    // a crash. Setting aside "a/x" and placing "n1" there gives "aside 0 a/x", "place n1 a/x",
    // "commit".
    std::vector<std::string> lines { kJournalHead + m_identity };
    for (size_t k = 0; k < plan.aside.size(); ++k)
        lines.push_back("aside " + std::to_string(k) + " " + plan.aside[k]);
    for (const auto& [name, path] : plan.place)
        lines.push_back("place " + name + " " + path);
    lines.push_back("commit");
    if (!WriteJournal(lines))
        return Fail(failure, std::string(kStageFolder) + "/" + kJournal);
    m_plan = plan;
    m_commitBegun = true;
    m_asideDone = m_placed = false;
    if (RunCommit(failure))
        return true;
    StageError undoFailure;
    if (!Undo(undoFailure))
        failure = undoFailure;
    return false;
}

// Needs the plan that ReadJournal loaded. It first tries to go forward, and `undone` has meaning
// only when the result is false.
bool Stage::Resume(StageError& failure, bool& undone)
{
    undone = false;
    if (RunCommit(failure))
        return true;
    undone = Undo(failure);
    return false;
}

// Can be run again from any point: each step looks at where a file is now and skips the moves
// already made.
bool Stage::RunCommit(StageError& failure)
{
    if (::mkdirat(Folder(), kOldFolder, 0700) != 0 && errno != EEXIST)
        return Fail(failure, kStageFolder);
    Descriptor old(::openat(Folder(), kOldFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!old.Valid())
        return Fail(failure, kStageFolder);
    if (!m_asideDone) {
        for (size_t k = 0; k < m_plan.aside.size(); ++k) {
            const std::string& path = m_plan.aside[k];
            std::string name = std::to_string(k), leaf;
            // An earlier run already moved this one. Moving again would overwrite the saved old
            // file with whatever is at the path now.
            if (Exists(old.Get(), name))
                continue;
            Descriptor parent = OpenParent(m_root, path, false, leaf);
            // A missing folder or file means there is nothing to set aside, and Undo will find no
            // such number to put back.
            if (!parent.Valid() && errno == ENOENT)
                continue;
            if (!parent.Valid()
                || (::renameat(parent.Get(), leaf.c_str(), old.Get(), name.c_str()) != 0
                    && errno != ENOENT))
                return Fail(failure, path);
        }
        // The moves must be on disk before the mark that vouches for them. Once marked, this loop
        // is not repeated; a repeat could take a newly placed file for an old one where no old
        // file existed.
        if (::syncfs(Folder()) != 0 || !Append("aside-done"))
            return Fail(failure, std::string(kStageFolder) + "/" + kJournal);
        m_asideDone = true;
        // A folder emptied by the old files may be where a new file goes.
        for (const std::string& path : m_plan.aside)
            RemoveEmptyParents(m_root, path);
    }
    if (!m_placed) {
        for (const auto& [name, path] : m_plan.place) {
            // A name gone from the stage was placed by an earlier run.
            if (!Exists(Folder(), name))
                continue;
            std::string leaf;
            Descriptor parent = OpenParent(m_root, path, true, leaf);
            if (!parent.Valid()
                || ::renameat(Folder(), name.c_str(), parent.Get(), leaf.c_str()) != 0)
                return Fail(failure, path);
        }
        if (::syncfs(Folder()) != 0 || !Append("placed"))
            return Fail(failure, std::string(kStageFolder) + "/" + kJournal);
        m_placed = true;
    }
    // From here the commit cannot be undone, as the old files are deleted. A crash after "placed"
    // makes Resume skip both loops and only clean up.
    Finish();
    return true;
}

// Goes backwards through the commit: new files return to the stage first, which frees their paths
// for the old ones. Files that never moved are skipped.
bool Stage::Undo(StageError& failure)
{
    bool undone = true;
    for (auto place = m_plan.place.rbegin(); place != m_plan.place.rend(); ++place) {
        const auto& [name, path] = *place;
        std::string leaf;
        if (Exists(Folder(), name))
            continue;
        Descriptor parent = OpenParent(m_root, path, false, leaf);
        if (parent.Valid() && ::renameat(parent.Get(), leaf.c_str(), Folder(), name.c_str()) == 0) {
            RemoveEmptyParents(m_root, path);
            continue;
        }
        if (errno != ENOENT)
            undone = Fail(failure, path);
    }
    Descriptor old(::openat(Folder(), kOldFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Counts down without passing below zero: three entries give k = 2, 1, 0.
    for (size_t k = m_plan.aside.size(); old.Valid() && k-- > 0;) {
        const std::string& path = m_plan.aside[k];
        std::string name = std::to_string(k), leaf;
        if (!Exists(old.Get(), name))
            continue;
        Descriptor parent = OpenParent(m_root, path, true, leaf);
        if (!parent.Valid() || ::renameat(old.Get(), name.c_str(), parent.Get(), leaf.c_str()) != 0)
            undone = Fail(failure, path);
    }
    // The journal still holds the plan at this point and is replaced only once the moves back are
    // on disk.
    if (!undone || ::syncfs(Folder()) != 0)
        return false;
    // Back to the staged state: a later try commits again without staging anything.
    std::vector<std::string> lines { kJournalHead + m_identity };
    // Without a "commit" line, Start accepts this folder again for the same identity.
    for (const auto& [name, path] : m_plan.place)
        lines.push_back("staged " + name);
    if (!WriteJournal(lines))
        return Fail(failure, std::string(kStageFolder) + "/" + kJournal);
    m_staged.clear();
    for (const auto& [name, path] : m_plan.place)
        m_staged.insert(name);
    m_plan = {};
    m_commitBegun = m_asideDone = m_placed = false;
    return true;
}

void Stage::Finish()
{
    // The journal goes first: a stage without one is only discarded.
    ::unlinkat(Folder(), kJournal, 0);
    ::fsync(Folder());
    Discard();
}

// Closes the stage folder, so a second call does nothing and Open is needed before further use.
void Stage::Discard()
{
    if (!m_folder.Valid())
        return;
    EmptyFolder(Folder());
    m_folder.Reset();
    ::unlinkat(m_root, kStageFolder, AT_REMOVEDIR);
}

} // namespace install
