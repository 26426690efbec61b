// ApplyDataPatch: the checks before anything is written, the staging, and the commit.
#include "Applier.h"

#include "BranchFilter.h"
#include "ByteDiff.h"
#include "DataPatch.h"
#include "Digests.h"
#include "GameFiles.h"
#include "Stage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace install {

namespace {

// zstd's largest window (2 GiB) on 64-bit systems: what the maker may use for a prefix. The
// decompression is one-shot into the staged file, so the window costs no memory.
constexpr int kLargestWindowLog = 31;

// What a change still has to do, once the folder was looked at.
enum class Need { Nothing, Apply };

// `result` left at Applied means that nothing was refused. ApplyDataPatch tests this before it
// looks at the Need that Examine returned.
struct Refusal {
    ApplyResult result = ApplyResult::Applied;
    std::string file, reason;
};

ApplyReport Report(ApplyResult result, std::string file, std::string reason)
{
    ApplyReport report;
    report.result = result;
    report.file = std::move(file);
    report.reason = std::move(reason);
    return report;
}

ApplyReport SystemFailure(ApplyResult result, const std::string& file, int error)
{
    return Report(result, file, std::strerror(error ? error : EIO));
}

// Regular, with these bytes.
bool Holds(int root, const std::string& path, const PathState& state, uint64_t size,
    const Digest& digest, std::atomic<int64_t>* done)
{
    // Kind and size come from the earlier Inspect and cost nothing; only a file that passes both
    // is opened and hashed. A file that cannot be opened or read counts as not matching.
    if (state.kind != PathState::Kind::Regular || state.size != size)
        return false;
    Descriptor file = OpenRegular(root, path);
    std::optional<Digest> actual = file.Valid() ? HashOpenFile(file.Get(), done) : std::nullopt;
    return actual && *actual == digest;
}

// Looks at the old and new places of one change: whether it is done already, still to do, or
// impossible (the player's change, a missing file, something in the way).
Need Examine(int root, const FileChange& change, const std::set<std::string>& newFolders,
    std::atomic<int64_t>* done, Refusal& refusal)
{
    auto refuse = [&](ApplyResult result, const std::string& file, const char* reason) {
        refusal = { result, file, reason };
        return Need::Nothing;
    };
    PathState target = Inspect(root, change.path);
    PathState old = change.source.empty() ? target : Inspect(root, change.source);
    bool targetNew = change.HasNew()
        && Holds(root, change.path, target, change.newSize, change.newDigest, done);
    switch (change.operation) {
    case Operation::Add:
        if (target.kind == PathState::Kind::Absent)
            return Need::Apply;
        // A file of the same bytes counts as done; anything else standing there is refused rather
        // than overwritten.
        if (targetNew)
            return Need::Nothing;
        return refuse(ApplyResult::InTheWay, change.path, "stands where the patch puts a new file");
    // If the patch deletes "a" and adds "a/b", a second run finds the folder "a" where the file
    // was, and the deletion counts as done.
    case Operation::Delete:
        // Gone, or already the folder of new files that the patch puts there.
        if (target.kind == PathState::Kind::Absent
            || (target.kind == PathState::Kind::Folder && newFolders.count(change.path)))
            return Need::Nothing;
        break;
    // With the right bytes in place only the permission bits decide. Other bytes go on to the
    // check of the old file below, which names the reason.
    case Operation::Mode:
        if (target.kind == PathState::Kind::Regular && targetNew)
            return target.mode == change.mode ? Need::Nothing : Need::Apply;
        break;
    case Operation::Delta:
        if (targetNew)
            return Need::Nothing;
        break;
    // Done means both: the new file is in place and the old one gone. While the old one still
    // stands, a file at the target is refused even when its bytes are the new ones.
    case Operation::Move:
    case Operation::MoveDelta:
        if (targetNew && old.kind == PathState::Kind::Absent)
            return Need::Nothing;
        if (target.kind != PathState::Kind::Absent)
            return refuse(
                ApplyResult::InTheWay, change.path, "stands where the patch moves a file");
        break;
    }
    // Reached by each operation that needs its old file: it must be there, be a regular file and
    // hash to the digest that the patch was made from.
    const std::string& oldPath = change.OldPath();
    if (old.kind == PathState::Kind::Absent)
        return refuse(ApplyResult::FileMissing, oldPath, "is missing");
    if (old.kind != PathState::Kind::Regular)
        return refuse(ApplyResult::InTheWay, oldPath, "is a link, a folder or not a file");
    if (!Holds(root, oldPath, old, change.oldSize, change.oldDigest, done))
        return refuse(ApplyResult::FileChanged, oldPath,
            "is not the file the patch was made for (changed by the player or a mod)");
    return Need::Apply;
}

// A new file in the stage, open for writing; a leftover of an earlier try is replaced.
Descriptor CreateStaged(int stage, const std::string& name)
{
    ::unlinkat(stage, name.c_str(), 0);
    // O_EXCL and O_NOFOLLOW make the open fail if something took the name after the unlink, a link
    // included. The mode 0600 holds only until fchmod sets the final one.
    return Descriptor(
        ::openat(stage, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

struct DCtxFree {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// Everything one apply works with.
struct Applying {
    explicit Applying(const ApplyOptions& given)
        : options(given)
    {
    }
    int root = -1;
    Stage stage;
    MappedFile patch;
    DataPatchIndex index;
    const ApplyOptions& options;
    std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx { ZSTD_createDCtx() };

    std::atomic<int64_t>* Done() const
    {
        return options.figures ? &options.figures->done : nullptr;
    }
    void Count(uint64_t bytes) const
    {
        if (options.figures)
            options.figures->done.fetch_add(static_cast<int64_t>(bytes));
    }
    bool Stopped() const { return options.stopped && options.stopped(); }
};

// The old file passed through the branch filter, in a file of the stage (`name`) mapped for
// writing: the filtered copy costs disk, not memory. Removed when it goes.
class FilteredBase {
public:
    ~FilteredBase()
    {
        if (m_data)
            ::munmap(m_data, m_size);
        if (m_folder >= 0)
            ::unlinkat(m_folder, m_name.c_str(), 0);
    }
    // False with errno set when it cannot be made.
    bool Make(int folder, const std::string& name, int oldFile, uint64_t size)
    {
        ::unlinkat(folder, name.c_str(), 0);
        Descriptor file(::openat(
            folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.Valid())
            return false;
        // Recorded before the copy starts, so that the destructor also removes a half-made file.
        m_folder = folder;
        m_name = name;
        for (uint64_t left = size; left > 0;) {
            // One call may copy less than asked, so the loop goes on with the rest. Null offsets
            // use and move both files' own positions, so `oldFile` has to stand at its start. A
            // result of 0 means the file is shorter than `size` and becomes EIO; otherwise the
            // loop would not end.
            ssize_t copied = ::copy_file_range(oldFile, nullptr, file.Get(), nullptr, left, 0);
            if (copied <= 0) {
                errno = copied < 0 ? errno : EIO;
                return false;
            }
            left -= static_cast<uint64_t>(copied);
        }
        // mmap refuses a length of 0; for an empty file Data() stays null.
        if (size == 0)
            return true;
        // MAP_SHARED lets the kernel write changed pages back to the stage's file instead of
        // keeping them in memory. The mapping stays valid after `file` closes at the end of this
        // function.
        void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
        if (map == MAP_FAILED)
            return false;
        m_data = static_cast<uint8_t*>(map);
        m_size = size;
        EncodeBranches(m_data, m_size);
        return true;
    }
    const uint8_t* Data() const { return m_data; }

private:
    int m_folder = -1;
    std::string m_name;
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};

// Writes the change's new file from its payload into the stage as `name`, and checks it.
ApplyReport StageFromPayload(Applying& run, const FileChange& change, const std::string& name)
{
    const uint8_t* payload = run.patch.Data() + run.index.payloadOffset + change.payloadOffset;
    std::vector<Segment> segments;
    PayloadMethod method = PayloadMethod::Prefix;
    std::string error;
    if (!ReadSegments(payload, change.payloadSize, change, segments, method, error))
        return Report(ApplyResult::Unreadable, change.path, error);
    MappedFile old;
    if (change.operation != Operation::Add) {
        Descriptor oldFile = OpenRegular(run.root, change.OldPath());
        // Time has passed since Examine hashed this file, so its size is compared again before
        // segments index into the mapping. Changed bytes of the same size show up in the digest at
        // the end.
        if (!oldFile.Valid() || !old.Map(oldFile.Get()) || old.Size() != change.oldSize)
            return Report(
                ApplyResult::FileChanged, change.OldPath(), "changed while the patch ran");
    }
    FilteredBase filtered;
    if (method == PayloadMethod::PrefixBranches) {
        // A second descriptor, standing at the file's start as FilteredBase::Make needs. The copy
        // is named after the staged file, "7.base" beside "7", so the two do not collide.
        Descriptor oldFile = OpenRegular(run.root, change.OldPath());
        if (!oldFile.Valid()
            || !filtered.Make(run.stage.Folder(), name + ".base", oldFile.Get(), change.oldSize))
            return SystemFailure(ApplyResult::WriteFailed, change.path, errno);
    }
    Descriptor file = CreateStaged(run.stage.Folder(), name);
    if (!file.Valid())
        return SystemFailure(ApplyResult::WriteFailed, change.path, errno);
    // Both posix_fallocate and mmap refuse a length of 0, so an empty new file skips them and
    // `out` stays null.
    if (change.newSize) {
        // The blocks are taken first: a full disk fails here, never as a fault in the map.
        int full = ::posix_fallocate(file.Get(), 0, static_cast<off_t>(change.newSize));
        if (full)
            return SystemFailure(ApplyResult::WriteFailed, change.path, full);
    }
    uint8_t* out = nullptr;
    if (change.newSize) {
        void* map
            = ::mmap(nullptr, change.newSize, PROT_READ | PROT_WRITE, MAP_SHARED, file.Get(), 0);
        if (map == MAP_FAILED)
            return SystemFailure(ApplyResult::WriteFailed, change.path, errno);
        out = static_cast<uint8_t*>(map);
    }
    // Unmaps on every way out of the function, and before `file` closes, as it is declared later.
    // The size is captured because munmap needs it and the pointer does not carry it.
    std::unique_ptr<uint8_t, std::function<void(uint8_t*)>> unmap(
        out, [size = change.newSize](uint8_t* at) {
            if (at)
                ::munmap(at, size);
        });
    // The payload starts with 8 bytes and the segment table, then the frames follow one after
    // another. With 3 segments the first frame begins at 8 + 3 * kSegmentSize.
    const uint8_t* frame = payload + 8 + segments.size() * kSegmentSize;
    uint64_t written = 0;
    for (const Segment& segment : segments) {
        // Asked once per segment, so a stop waits for the segment at hand. The half-written file
        // is not marked as staged, and the next try replaces it.
        if (run.Stopped())
            return Report(ApplyResult::Stopped, change.path, "stopped");
        if (method == PayloadMethod::ByteDiff) {
            if (!ApplyByteDiff(old.Data() + segment.oldOffset, segment.oldLength, out + written,
                    segment.newLength, frame, segment.frameSize, error))
                return Report(ApplyResult::Unreadable, change.path, error);
            frame += segment.frameSize;
            written += segment.newLength;
            run.Count(segment.newLength);
            continue;
        }
        // The reset returns the context to its defaults, so the parameter has to be set after it,
        // for each frame. A prefix too is referenced anew, since it serves for one frame only.
        ZSTD_DCtx_reset(run.dctx.get(), ZSTD_reset_session_and_parameters);
        ZSTD_DCtx_setParameter(run.dctx.get(), ZSTD_d_windowLogMax, kLargestWindowLog);
        const uint8_t* prefix
            = method == PayloadMethod::PrefixBranches ? filtered.Data() : old.Data();
        if (segment.oldLength)
            ZSTD_DCtx_refPrefix(run.dctx.get(), prefix + segment.oldOffset, segment.oldLength);
        size_t made = ZSTD_decompressDCtx(
            run.dctx.get(), out + written, segment.newLength, frame, segment.frameSize);
        if (ZSTD_isError(made) || made != segment.newLength)
            return Report(ApplyResult::Unreadable, change.path,
                std::string("its bytes in the patch are damaged")
                    + (ZSTD_isError(made) ? std::string(" (") + ZSTD_getErrorName(made) + ")"
                                          : ""));
        frame += segment.frameSize;
        written += segment.newLength;
        run.Count(segment.newLength);
    }
    // The frames made the filtered form of the file. The filter is undone over the whole file at
    // once, after the last segment and before the digest, which is that of the real file.
    if (method == PayloadMethod::PrefixBranches)
        DecodeBranches(out, change.newSize);
    if (Sha256Of(out, change.newSize) != change.newDigest)
        return Report(ApplyResult::Unreadable, change.path,
            "the patch does not make the file it promises (SHA-256)");
    // fchmod sets the exact bits, which the umask would cut if they were given at creation.
    if (::fchmod(file.Get(), change.mode) != 0)
        return SystemFailure(ApplyResult::WriteFailed, change.path, errno);
    return {};
}

// Stages the old file's bytes under `name`: linked when the mode stays (a move), else copied.
ApplyReport StageFromOld(Applying& run, const FileChange& change, const std::string& name)
{
    Descriptor oldFile = OpenRegular(run.root, change.OldPath());
    struct stat info;
    if (!oldFile.Valid() || ::fstat(oldFile.Get(), &info) != 0
        || static_cast<uint64_t>(info.st_size) != change.oldSize)
        return Report(ApplyResult::FileChanged, change.OldPath(), "changed while the patch ran");
    // A link costs no space or copying, but it shares its mode with the player's file. When the
    // mode has to change, fchmod on a link would alter the game before the commit, so a copy is
    // made instead.
    if (change.operation == Operation::Move && (info.st_mode & 0777) == change.mode) {
        std::string leaf;
        Descriptor parent = OpenParent(run.root, change.OldPath(), false, leaf);
        ::unlinkat(run.stage.Folder(), name.c_str(), 0);
        if (!parent.Valid()
            || ::linkat(parent.Get(), leaf.c_str(), run.stage.Folder(), name.c_str(), 0) != 0)
            return SystemFailure(ApplyResult::WriteFailed, change.path, errno);
        return {};
    }
    Descriptor file = CreateStaged(run.stage.Folder(), name);
    if (!file.Valid())
        return SystemFailure(ApplyResult::WriteFailed, change.path, errno);
    for (uint64_t left = change.oldSize; left > 0;) {
        ssize_t copied = ::copy_file_range(oldFile.Get(), nullptr, file.Get(), nullptr, left, 0);
        if (copied <= 0)
            return SystemFailure(ApplyResult::WriteFailed, change.path, copied < 0 ? errno : EIO);
        left -= static_cast<uint64_t>(copied);
        run.Count(static_cast<uint64_t>(copied));
    }
    if (::fchmod(file.Get(), change.mode) != 0)
        return SystemFailure(ApplyResult::WriteFailed, change.path, errno);
    return {};
}

// Staged files are recorded in batches, each after one sync of the file system: a crash loses
// at most the last batch, and a patch of many small files does not pay a sync per file.
class StagedBatch {
public:
    explicit StagedBatch(Stage& stage)
        : m_stage(stage)
    {
    }
    bool Add(const std::string& name, uint64_t bytes)
    {
        m_names.push_back(name);
        m_bytes += bytes;
        // Flushes at 256 names or 256 MiB, whichever comes first. With 300 files of 1 KiB the
        // 256th causes a flush and the last 44 wait for the Flush at the end of StageAll.
        return (m_names.size() < 256 && m_bytes < (256ull << 20)) || Flush();
    }
    bool Flush()
    {
        if (m_names.empty())
            return true;
        // The order matters: a later try takes recorded names as finished without looking at the
        // files again, so the bytes must be on disk before a name is recorded.
        if (::syncfs(m_stage.Folder()) != 0)
            return false;
        for (const std::string& name : m_names)
            if (!m_stage.MarkStaged(name))
                return false;
        m_names.clear();
        m_bytes = 0;
        return true;
    }

private:
    Stage& m_stage;
    std::vector<std::string> m_names;
    uint64_t m_bytes = 0;
};

bool StagedFromOld(const FileChange& change)
{
    return change.operation == Operation::Mode || change.operation == Operation::Move;
}

ApplyReport CheckSpace(const Applying& run, const std::vector<size_t>& todo,
    const std::set<std::string>& kept, uint64_t scratch)
{
    // Starts with the room for the largest filtered copy; new files kept from an earlier try are
    // not added, as they take their space already.
    uint64_t needed = scratch;
    for (size_t i : todo) {
        const FileChange& change = run.index.changes[i];
        if (change.HasNew() && change.operation != Operation::Move
            && !kept.count(std::to_string(i)))
            needed += change.newSize;
    }
    struct statvfs disk;
    // Without figures from the file system the check is passed over; StageFromPayload still meets
    // a full disk when it reserves the blocks.
    if (::fstatvfs(run.root, &disk) != 0)
        return {};
    uint64_t free = static_cast<uint64_t>(disk.f_bavail) * disk.f_frsize;
    // Equality is enough: 300 bytes needed and 100 in reserve pass with exactly 400 free.
    if (needed + run.options.reserveBytes <= free)
        return {};
    ApplyReport report = Report(ApplyResult::NoSpace, {}, "not enough free space");
    report.neededBytes = needed;
    report.freeBytes = free;
    report.reserveBytes = run.options.reserveBytes;
    return report;
}

ApplyReport StageAll(Applying& run, const std::vector<size_t>& todo)
{
    StagedBatch batch(run.stage);
    for (size_t i : todo) {
        const FileChange& change = run.index.changes[i];
        // The staged name is the change's index, "12" for change 12. CheckSpace and the commit
        // plan in ApplyDataPatch build the same name, so the three must agree.
        std::string name = std::to_string(i);
        if (!change.HasNew())
            continue;
        if (run.stage.StagedNames().count(name)) {
            run.Count(change.newSize);
            continue;
        }
        if (run.Stopped())
            return Report(ApplyResult::Stopped, change.path, "stopped");
        ApplyReport staged = StagedFromOld(change) ? StageFromOld(run, change, name)
                                                   : StageFromPayload(run, change, name);
        if (!staged.Ok())
            return staged;
        if (!batch.Add(name, change.newSize))
            return SystemFailure(ApplyResult::WriteFailed, kStageFolder, errno);
    }
    if (!batch.Flush())
        return SystemFailure(ApplyResult::WriteFailed, kStageFolder, errno);
    return {};
}

} // namespace

std::string ApplyReport::Describe() const
{
    switch (result) {
    case ApplyResult::Applied:
        return "applied: " + std::to_string(filesWritten) + " files written, "
            + std::to_string(filesRemoved) + " removed";
    case ApplyResult::NoSpace:
        return "not enough free space: the patch needs " + std::to_string(neededBytes) + " bytes, "
            + std::to_string(freeBytes) + " are free and " + std::to_string(reserveBytes)
            + " must stay free";
    case ApplyResult::Stopped:
        return "stopped before the commit; the game is as it was";
    case ApplyResult::RecoveryFailed:
        return "an interrupted patch could be neither finished nor undone at " + file + ": "
            + reason;
    default:
        break;
    }
    // Results with a sentence of their own have returned above. The reason may concern the patch
    // as a whole; then no file stands in front, and an Unreadable one gets no ending either.
    std::string text = file.empty() ? reason : file + ": " + reason;
    if (result == ApplyResult::WriteFailed)
        text += "; the game is as it was";
    else if (result != ApplyResult::Unreadable || !file.empty())
        text += "; nothing was changed";
    return text;
}

ApplyReport RecoverInterruptedPatch(const std::string& gameFolder)
{
    Descriptor root(::open(gameFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Stage stage;
    if (!root.Valid() || !stage.Open(root.Get(), false))
        return {};
    if (!stage.ReadJournal()) {
        // No journal: a stage that was being emptied, or never started.
        stage.Discard();
        return {};
    }
    // The commit has not touched the game's files yet, so the stage stays: ApplyDataPatch can use
    // its files again if the same patch is applied.
    if (!stage.CommitBegun())
        return {};
    StageError failure;
    bool undone = false;
    if (stage.Resume(failure, undone))
        return {};
    // `undone` tells the two failures apart: WriteFailed when the old state was restored,
    // RecoveryFailed when neither way worked. ApplyDataPatch goes on after the first and gives up
    // after the second.
    return undone ? SystemFailure(ApplyResult::WriteFailed, failure.path, failure.error)
                  : SystemFailure(ApplyResult::RecoveryFailed, failure.path, failure.error);
}

ApplyReport ApplyDataPatch(
    const std::string& gameFolder, const std::string& patchPath, const ApplyOptions& options)
{
    // Comes first because the checks below must see a folder that is wholly before or after the
    // earlier patch, not between.
    ApplyReport recovered = RecoverInterruptedPatch(gameFolder);
    if (recovered.result == ApplyResult::RecoveryFailed)
        return recovered;
    Applying run(options);
    Descriptor root(::open(gameFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
        return SystemFailure(ApplyResult::WriteFailed, gameFolder, errno);
    run.root = root.Get();
    Descriptor patchFile(::open(patchPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    std::string error;
    if (!patchFile.Valid() || !run.patch.Map(patchFile.Get()))
        return Report(ApplyResult::Unreadable, {}, "the patch cannot be read");
    if (!ReadDataPatchIndex(patchFile.Get(), run.patch.Size(), run.index, error))
        return Report(ApplyResult::Unreadable, {}, "the patch is refused: " + error);
    std::vector<Segment> segments;
    PayloadMethod method = PayloadMethod::Prefix;
    // A filtered copy of one old file at a time lies in the stage while it is used.
    uint64_t largestFiltered = 0;
    for (const FileChange& change : run.index.changes) {
        if (change.HasPayload()
            && !ReadSegments(run.patch.Data() + run.index.payloadOffset + change.payloadOffset,
                change.payloadSize, change, segments, method, error))
            return Report(ApplyResult::Unreadable, {}, "the patch is refused: " + error);
        // The largest, not the sum, since one copy exists at a time: old files of 10 and 30 MiB
        // need 30 MiB.
        if (change.HasPayload() && method == PayloadMethod::PrefixBranches)
            largestFiltered = std::max(largestFiltered, change.oldSize);
    }

    if (options.figures) {
        int64_t total = 0;
        // Old bytes count for being hashed and new ones for being written: a delta from 100 to 120
        // bytes adds 220.
        for (const FileChange& change : run.index.changes)
            total += static_cast<int64_t>(
                (change.HasOld() ? change.oldSize : 0) + (change.HasNew() ? change.newSize : 0));
        options.figures->total.store(total);
        options.figures->done.store(0);
    }
    // Every old file is checked before anything is written.
    std::set<std::string> newFolders;
    // A new file "a/b/c" adds "a" and "a/b"; Examine uses the set for deletions.
    for (const FileChange& change : run.index.changes)
        for (size_t slash = change.path.find('/'); change.HasNew() && slash != std::string::npos;
             slash = change.path.find('/', slash + 1))
            newFolders.insert(change.path.substr(0, slash));
    std::vector<size_t> todo;
    for (size_t i = 0; i < run.index.changes.size(); ++i) {
        Refusal refusal;
        Need need = Examine(run.root, run.index.changes[i], newFolders, run.Done(), refusal);
        if (refusal.result != ApplyResult::Applied)
            return Report(refusal.result, refusal.file, refusal.reason);
        if (need == Need::Apply)
            todo.push_back(i);
    }
    std::string identity = DigestHex(run.index.indexDigest);
    bool staging = run.stage.Open(run.root, false);
    // Everything is in place already. A stage is discarded only when it has no journal or belongs
    // to this patch; one of another patch stays.
    if (todo.empty()) {
        if (staging && (!run.stage.ReadJournal() || run.stage.Identity() == identity))
            run.stage.Discard();
        if (options.figures)
            options.figures->done.store(options.figures->total.load());
        return {};
    }
    // What an earlier try of this patch staged is kept, and needs no space again.
    std::set<std::string> kept;
    // Staged files of another patch are named by the same numbers, so they may only be used when
    // the identity matches.
    if (staging && run.stage.ReadJournal() && run.stage.Identity() == identity)
        kept = run.stage.StagedNames();
    ApplyReport space = CheckSpace(run, todo, kept, largestFiltered);
    if (!space.Ok())
        return space;
    if ((!staging && !run.stage.Open(run.root, true)) || !run.stage.Start(identity))
        return SystemFailure(ApplyResult::WriteFailed, kStageFolder, errno);
    ApplyReport staged = StageAll(run, todo);
    if (staged.result == ApplyResult::Unreadable)
        run.stage.Discard(); // nothing of a damaged patch is worth keeping
    // After a stop or a failed write the stage stays, so the next try can go on from the recorded
    // files.
    if (!staged.Ok())
        return staged;

    CommitPlan plan;
    ApplyReport done;
    // A changed file is both set aside and placed, a deleted one only set aside, an added one only
    // placed. Change 3, a delta of "a", gives aside "a" and place ("3", "a").
    for (size_t i : todo) {
        const FileChange& change = run.index.changes[i];
        if (change.HasOld())
            plan.aside.push_back(change.OldPath());
        if (change.HasNew())
            plan.place.emplace_back(std::to_string(i), change.path);
        done.filesWritten += change.HasNew() ? 1 : 0;
        done.filesRemoved += change.operation == Operation::Delete ? 1 : 0;
    }
    StageError failure;
    // Until here this patch has written to the stage only; Commit is the step that changes the
    // game's files.
    if (!run.stage.Commit(plan, failure))
        return SystemFailure(ApplyResult::WriteFailed, failure.path, failure.error);
    if (options.figures)
        options.figures->done.store(options.figures->total.load());
    return done;
}

} // namespace install
