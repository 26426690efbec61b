// MakeDataPatch: pairs the files of two trees, picks each one's cheapest change, and compresses
// the new bytes with zstd (against the old file as prefix where there is one) on every core.
#include "Maker.h"

#include "BranchFilter.h"
#include "ByteDiff.h"
#include "DataPatch.h"
#include "Digests.h"
#include "GameFiles.h"

#define ZSTD_STATIC_LINKING_ONLY // ZSTD_c_stableInBuffer and the size estimates
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace install {

namespace {

namespace fs = std::filesystem;

// Builds a patch from an old and a new folder in stages. Both trees are walked and hashed,
// PlanChanges turns them into a list of changes, and CompressAll has worker threads write the
// payloads to temporary part files, one per Compressor. MakeDataPatch then assigns payload offsets
// in path order, writes header, index and payloads in that order, reads the index back and renames
// the result into place. The workers share an atomic work counter, a memory budget and one error
// text under a lock; each change and each Compressor belongs to a single worker.
struct TreeFile {
    uint64_t size = 0;
    uint32_t mode = 0;
    Digest digest {};
};
using Tree = std::map<std::string, TreeFile>;

// New bytes compressed as one frame. A segment's prefix is the old file's bytes around the
// same place, so that a window of at most 1 GiB covers prefix and segment (zstd's largest is
// 2 GiB): a file larger than that is still patched in bounded memory, piece by piece. A file
// of up to 256 MiB whose old file is at most 768 MiB is one segment against all of it.
constexpr uint64_t kChunk = 128ull << 20;
// The byte-wise diff's three streams are read while they are decompressed: a window of 8 MiB
// bounds what the applier holds of each.
constexpr unsigned kStreamWindowLog = 23;
// With the largest single segment of 256 MiB this makes 1024 MiB, exactly the 2^30 window that
// CompressorMemory counts on; raising either limit would push WindowLog to 31 and leave that
// estimate too low.
constexpr uint64_t kWholePrefixLimit = 768ull << 20;
// Taken on each side of a 128 MiB piece: the prefix is at most 256 + 128 + 256 = 640 MiB, and 768
// MiB with the piece itself, still inside a 1 GiB window.
constexpr uint64_t kPrefixMargin = 256ull << 20;

// Collects the regular files below `dir` under their '/'-separated relative paths, with size and
// permission bits; the digest stays zero until HashTrees fills it. One path that RefusedPatchPath
// rejects fails the whole walk. Folders get no entry, so an empty one leaves no trace in the
// patch.
bool WalkTree(const std::string& dir, Tree& tree, const MakeOptions& options, std::string& error)
{
    std::error_code code;
    fs::recursive_directory_iterator it(dir, code), end;
    if (code) {
        error = dir + ": " + code.message();
        return false;
    }
    for (; it != end; it.increment(code)) {
        if (code) {
            error = dir + ": " + code.message();
            return false;
        }
        // Looks at the entry itself, not at what a link points to, so a link fails the
        // regular-file test below and is left out.
        fs::file_status status = it->symlink_status();
        std::string path = it->path().lexically_relative(dir).generic_string();
        if (fs::is_directory(status))
            continue;
        if (!fs::is_regular_file(status)) {
            if (options.warn)
                options.warn(dir + "/" + path + " is left out: not a regular file");
            continue;
        }
        std::string refused = RefusedPatchPath(path);
        if (!refused.empty()) {
            error = dir + "/" + path + " " + refused;
            return false;
        }
        TreeFile file;
        file.size = it->file_size();
        file.mode = static_cast<uint32_t>(status.permissions()) & 0777;
        tree.emplace(path, file);
    }
    return true;
}

// The SHA-256 of every file of both trees, on every core.
bool HashTrees(const std::string& oldDir, Tree& oldTree, const std::string& newDir, Tree& newTree,
    std::string& error)
{
    // The pointers lead into the maps' own nodes, which stay put while neither tree gains or loses
    // an entry. Each work item has its own node, so threads store digests without a lock.
    std::vector<std::pair<std::string, TreeFile*>> work;
    for (auto& [path, file] : oldTree)
        work.emplace_back(oldDir + "/" + path, &file);
    for (auto& [path, file] : newTree)
        work.emplace_back(newDir + "/" + path, &file);
    std::atomic<size_t> next { 0 };
    std::mutex failed;
    auto hash = [&] {
        for (size_t i; (i = next.fetch_add(1)) < work.size();) {
            Descriptor fd(::open(work[i].first.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            std::optional<Digest> digest = fd.Valid() ? HashOpenFile(fd.Get()) : std::nullopt;
            if (digest) {
                work[i].second->digest = *digest;
            } else {
                std::lock_guard lock(failed);
                error = work[i].first + ": cannot be read";
            }
        }
    };
    std::vector<std::thread> threads;
    // Starts at 1 because the calling thread takes a share too; hardware_concurrency may return 0,
    // and then the caller works alone.
    for (unsigned t = 1; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
        threads.emplace_back(hash);
    hash();
    for (std::thread& thread : threads)
        thread.join();
    // Success is read from `error`, so the caller has to pass it in empty.
    return error.empty();
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Pairs the trees' files into changes, sorted by path.
std::vector<FileChange> PlanChanges(const Tree& oldTree, const Tree& newTree)
{
    std::vector<FileChange> changes;
    std::multimap<Digest, std::string> goneByDigest;
    std::multimap<std::string, std::string> goneByName;
    // The old paths absent from the new tree and not yet claimed. The two multimaps are lookups
    // into it and keep stale entries, so a path counts as free only while it is in this set.
    std::set<std::string> gone;
    for (const auto& [path, file] : oldTree) {
        if (newTree.count(path))
            continue;
        gone.insert(path);
        goneByDigest.emplace(file.digest, path);
        goneByName.emplace(BaseName(path), path);
    }
    auto fill = [](FileChange& change, const TreeFile* old, const TreeFile& now) {
        if (old) {
            change.oldSize = old->size;
            change.oldDigest = old->digest;
        }
        change.newSize = now.size;
        change.newDigest = now.digest;
        change.mode = now.mode;
    };
    // Same path: kept, new mode, or changed. New path: moved here, or added.
    std::vector<const std::pair<const std::string, TreeFile>*> added;
    for (const auto& entry : newTree) {
        const auto& [path, file] = entry;
        auto old = oldTree.find(path);
        if (old == oldTree.end()) {
            added.push_back(&entry);
            continue;
        }
        FileChange change;
        change.path = path;
        fill(change, &old->second, file);
        if (old->second.digest == file.digest)
            change.operation = Operation::Mode;
        else
            change.operation = Operation::Delta;
        // An unchanged file, with the same digest and the same mode, produces nothing. Equal bytes
        // with 0644 turned into 0755 stay as a Mode change; a Delta carries its new mode itself.
        if (change.operation != Operation::Mode || old->second.mode != file.mode)
            changes.push_back(change);
    }
    // Moves by content first (exact), then by name among what is left (a candidate for a
    // delta against the file it most likely was).
    auto claim = [&](auto& byKey, const auto& key) -> std::string {
        // Takes the first unclaimed old path under the key and removes it from `gone`, so one old
        // file serves one new path at most. If a removed file reappears as two copies, the first
        // in path order becomes the Move and the second goes on to matching by name. Empty when
        // nothing is left.
        auto [first, last] = byKey.equal_range(key);
        for (auto it = first; it != last; ++it)
            if (gone.count(it->second)) {
                std::string source = it->second;
                gone.erase(source);
                return source;
            }
        return {};
    };
    std::vector<const std::pair<const std::string, TreeFile>*> unmatched;
    for (const auto* entry : added) {
        std::string source = claim(goneByDigest, entry->second.digest);
        if (source.empty()) {
            unmatched.push_back(entry);
            continue;
        }
        FileChange change;
        change.operation = Operation::Move;
        change.path = entry->first;
        change.source = source;
        fill(change, &oldTree.at(source), entry->second);
        changes.push_back(change);
    }
    for (const auto* entry : unmatched) {
        FileChange change;
        change.path = entry->first;
        // For example, a new `app/game.bin` pairs with a removed `bin/game.bin` of other content
        // as MoveDelta. CompressAll may still turn it into an Add when the old bytes do not help.
        std::string source = claim(goneByName, BaseName(entry->first));
        change.operation = source.empty() ? Operation::Add : Operation::MoveDelta;
        change.source = source;
        fill(change, source.empty() ? nullptr : &oldTree.at(source), entry->second);
        changes.push_back(change);
    }
    // Sources of moves were erased from the set when claimed, so they get no Delete of their own
    // here.
    for (const std::string& path : gone) {
        FileChange change;
        change.operation = Operation::Delete;
        change.path = path;
        fill(change, &oldTree.at(path), TreeFile {});
        change.newDigest = {};
        change.newSize = 0;
        change.mode = 0;
        changes.push_back(change);
    }
    std::sort(changes.begin(), changes.end(),
        [](const FileChange& a, const FileChange& b) { return a.path < b.path; });
    return changes;
}

// The exponent of the smallest power of two that covers `bytes`, from 10 up to zstd's maximum:
// 1024 gives 10, 1025 gives 11, 896 MiB gives 30.
unsigned WindowLog(uint64_t bytes)
{
    unsigned log = 10;
    while (log < static_cast<unsigned>(ZSTD_WINDOWLOG_MAX) && (1ull << log) < bytes)
        ++log;
    return log;
}

// How the new file is cut, and which old bytes each piece is made against.
std::vector<Segment> PlanSegments(uint64_t oldSize, uint64_t newSize, bool hasOld, uint64_t cut)
{
    std::vector<Segment> segments;
    // A `cut` of 0 leaves the choice to the limits: one segment against the whole old file when
    // both sizes fit, else pieces of kChunk. A nonzero `cut` is itself the piece size. An empty
    // new file yields no segments.
    bool whole = !cut && hasOld && newSize <= kMaxSegmentLength && oldSize <= kWholePrefixLimit;
    uint64_t chunk = whole ? std::max<uint64_t>(newSize, 1) : cut ? cut : kChunk;
    for (uint64_t start = 0; start < newSize; start += chunk) {
        Segment segment;
        segment.newLength = std::min(chunk, newSize - start);
        if (whole) {
            segment.oldLength = oldSize;
        } else if (hasOld && oldSize) {
            // The same place in proportion, with a margin each side for what moved.
            uint64_t centre = static_cast<uint64_t>(
                static_cast<long double>(start) * oldSize / std::max<uint64_t>(newSize, 1));
            uint64_t margin = cut ? cut : kPrefixMargin;
            // With an old file of 2048 MiB, a new one of 1024 MiB and a start of 512 MiB, the
            // centre is 1024, so the range runs from 768 to 1024 + 128 + 256 = 1408: offset 768,
            // length 640. Near either end of the old file it is clipped; at start 0 it covers 0 to
            // 384. The centre is worked out in long double because the product of two large sizes
            // can exceed 64 bits.
            uint64_t from = centre > margin ? centre - margin : 0;
            uint64_t to = std::min(oldSize, centre + segment.newLength + margin);
            segment.oldOffset = std::min(from, oldSize);
            segment.oldLength = to > segment.oldOffset ? to - segment.oldOffset : 0;
        }
        segments.push_back(segment);
    }
    return segments;
}

struct CCtxFree {
    void operator()(ZSTD_CCtx* context) const { ZSTD_freeCCtx(context); }
};

// One compressor: its context, and the temporary file its payloads go to, one after another.
class Compressor {
public:
    // A failed open shows only as a negative File(), which the caller checks before any payload is
    // made.
    Compressor(int level, uint64_t cut, std::string path)
        : m_level(level)
        , m_cut(cut)
        , m_path(std::move(path))
        , m_buffer(1 << 20)
    {
        m_file.Reset(::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }
    // The part file lives as long as its compressor, so payloads have to be copied out before it
    // is destroyed; early returns clean up the same way.
    ~Compressor() { ::unlink(m_path.c_str()); }
    int File() const { return m_file.Get(); }
    uint64_t End() const { return m_end; }

    // Appends the payload of the new bytes `now` made against `old` (may be empty); returns
    // false on a compression or write error.
    bool Payload(const MappedFile* old, const MappedFile& now, uint64_t& offset, uint64_t& size)
    {
        std::vector<Segment> segments
            = PlanSegments(old ? old->Size() : 0, now.Size(), old != nullptr, m_cut);
        offset = m_end;
        // The table precedes the frames but holds their sizes, known only once they are written,
        // so its room is skipped here and filled at the end. Three segments take 8 + 3 * 32 = 104
        // bytes; this has to match the length WriteSegmentTable returns, or the table would
        // overlap the first frame or leave a gap.
        uint64_t tableSize = 8 + segments.size() * kSegmentSize;
        m_end += tableSize;
        uint64_t position = 0;
        for (Segment& segment : segments) {
            uint64_t before = m_end;
            const uint8_t* prefix = segment.oldLength ? old->Data() + segment.oldOffset : nullptr;
            // Frame moves m_end on by what it wrote, which is how the frame's size is measured.
            // After a failure m_end stays advanced, and the caller has to rewind or give up.
            if (!Frame(prefix, segment.oldLength, now.Data() + position, segment.newLength))
                return false;
            segment.frameSize = m_end - before;
            position += segment.newLength;
        }
        std::vector<uint8_t> table = WriteSegmentTable(segments, PayloadMethod::Prefix);
        if (::pwrite(File(), table.data(), table.size(), static_cast<off_t>(offset))
            != static_cast<ssize_t>(table.size()))
            return false;
        size = m_end - offset;
        return true;
    }

    // Appends the payload of `now` as a byte-wise diff against all of `old`; false when it
    // cannot be made (or written).
    bool DiffPayload(const MappedFile& old, const MappedFile& now, uint64_t& offset, uint64_t& size)
    {
        ByteDiff diff;
        // Gives up before m_end moves; later failures leave it advanced, so CompressAll rewinds to
        // its mark whenever this returns false.
        if (!MakeByteDiff(old.Data(), old.Size(), now.Data(), now.Size(), diff))
            return false;
        // Each number is stored lowest byte first; the cast to unsigned keeps the bits of a
        // negative seek while it is shifted.
        std::vector<uint8_t> steps;
        steps.reserve(diff.steps.size() * 24);
        for (const DiffStep& step : diff.steps)
            for (int64_t value : { step.copy, step.insert, step.seek })
                for (int shift = 0; shift < 64; shift += 8)
                    steps.push_back(static_cast<uint8_t>(static_cast<uint64_t>(value) >> shift));
        offset = m_end;
        // Room for the table (8 + 32) and the three frame lengths (24), 64 bytes together, written
        // last in a single block.
        m_end += 8 + kSegmentSize + 24;
        uint64_t lengthsAt = offset + 8 + kSegmentSize;
        std::vector<uint8_t> lengths;
        for (const std::vector<uint8_t>* stream : { &steps, &diff.difference, &diff.inserted }) {
            uint64_t before = m_end;
            if (!Frame(nullptr, 0, stream->data(), stream->size(), kStreamWindowLog))
                return false;
            for (int shift = 0; shift < 64; shift += 8)
                lengths.push_back(static_cast<uint8_t>((m_end - before) >> shift));
        }
        // The frame size is measured from the lengths on, so it counts their 24 bytes as well as
        // the three frames: frames of 100, 200 and 50 bytes give 374.
        Segment segment { now.Size(), 0, old.Size(), m_end - lengthsAt };
        std::vector<uint8_t> table = WriteSegmentTable({ segment }, PayloadMethod::ByteDiff);
        table.insert(table.end(), lengths.begin(), lengths.end());
        if (::pwrite(File(), table.data(), table.size(), static_cast<off_t>(offset))
            != static_cast<ssize_t>(table.size()))
            return false;
        size = m_end - offset;
        return true;
    }

    // Appends the payload of `now` against all of `old`, both already passed through the
    // branch filter, as one segment.
    bool BranchPayload(const std::vector<uint8_t>& old, const std::vector<uint8_t>& now,
        uint64_t& offset, uint64_t& size)
    {
        // The filtered buffers are as long as the files they were copied from, so the segment's
        // sizes are also those of the files.
        offset = m_end;
        m_end += 8 + kSegmentSize;
        uint64_t before = m_end;
        if (!Frame(old.data(), old.size(), now.data(), now.size()))
            return false;
        Segment segment { now.size(), 0, old.size(), m_end - before };
        std::vector<uint8_t> table = WriteSegmentTable({ segment }, PayloadMethod::PrefixBranches);
        if (::pwrite(File(), table.data(), table.size(), static_cast<off_t>(offset))
            != static_cast<ssize_t>(table.size()))
            return false;
        size = m_end - offset;
        return true;
    }

    uint64_t Cut() const { return m_cut; }

    // Drops what the last Payload wrote (a cheaper choice was made).
    void Rewind(uint64_t offset) { m_end = offset; }

private:
    // Writes one zstd frame at m_end and moves m_end past each piece once it is written. A
    // `maxWindowLog` below zstd's maximum selects a capped window without long-distance matching:
    // with 23, a stream of 3 MiB gets 22, and one of 100 MiB gets 23 rather than 27.
    bool Frame(const uint8_t* prefix, uint64_t prefixLength, const uint8_t* data, uint64_t length,
        unsigned maxWindowLog = ZSTD_WINDOWLOG_MAX)
    {
        ZSTD_CCtx* cctx = m_cctx.get();
        // The context is reused from frame to frame, so the window and matching settings of the
        // last one have to go first.
        ZSTD_CCtx_reset(cctx, ZSTD_reset_session_and_parameters);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, m_level);
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 0);
        // Lets zstd read straight from the caller's memory instead of copying it into a window
        // buffer. In return `in` has to keep describing the same unchanged bytes until the frame
        // ends, as it does across the loop below.
        ZSTD_CCtx_setParameter(cctx, ZSTD_c_stableInBuffer, 1);
        // The window reaches back over the whole prefix; long-distance matching finds what
        // moved in it.
        uint64_t reach = prefixLength + length;
        if (maxWindowLog < static_cast<unsigned>(ZSTD_WINDOWLOG_MAX)) {
            ZSTD_CCtx_setParameter(
                cctx, ZSTD_c_windowLog, static_cast<int>(std::min(WindowLog(reach), maxWindowLog)));
        } else if (prefixLength || length > (8u << 20)) {
            ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, static_cast<int>(WindowLog(reach)));
            ZSTD_CCtx_setParameter(cctx, ZSTD_c_enableLongDistanceMatching, 1);
        }
        ZSTD_CCtx_setPledgedSrcSize(cctx, length);
        // A prefix holds for the next frame only, so it is set again after each reset, and its
        // bytes have to stay in memory until the frame is done.
        if (prefixLength)
            ZSTD_CCtx_refPrefix(cctx, prefix, prefixLength);
        ZSTD_inBuffer in { data, length, 0 };
        // ZSTD_e_end is repeated until it returns 0, which means the frame is complete and
        // flushed; each round yields at most the 1 MiB of m_buffer.
        for (;;) {
            ZSTD_outBuffer out { m_buffer.data(), m_buffer.size(), 0 };
            size_t left = ZSTD_compressStream2(cctx, &out, &in, ZSTD_e_end);
            if (ZSTD_isError(left))
                return false;
            if (::pwrite(File(), m_buffer.data(), out.pos, static_cast<off_t>(m_end))
                != static_cast<ssize_t>(out.pos))
                return false;
            m_end += out.pos;
            if (left == 0)
                return true;
        }
    }

    int m_level;
    uint64_t m_cut;
    std::string m_path;
    Descriptor m_file;
    std::unique_ptr<ZSTD_CCtx, CCtxFree> m_cctx { ZSTD_createCCtx() };
    std::vector<uint8_t> m_buffer;
    // Where the next bytes go. Writes use pwrite at explicit offsets, so after a Rewind the file
    // may be longer than this.
    uint64_t m_end = 0;
};

// The memory one compressor needs at most: its tables for the largest window used, and the
// long-distance matcher's table (8 bytes for each of 2^(windowLog - 7) entries, zstd's default).
uint64_t CompressorMemory(int level)
{
    // 768 + 128 = 896 MiB gives a window log of 30, the same as the largest segment Payload makes;
    // the long-distance table then adds 8 * 2^23 bytes, which is 64 MiB.
    unsigned windowLog = WindowLog(kWholePrefixLimit + kChunk);
    ZSTD_compressionParameters params = ZSTD_getCParams(level, kChunk, kWholePrefixLimit);
    params.windowLog = windowLog;
    return ZSTD_estimateCCtxSize_usingCParams(params) + (8ull << (windowLog - 7));
}

// Where each change's payload was written.
struct Placed {
    // Stays -1 for a change without payload, and is then not used as an index.
    int compressor = -1;
    uint64_t offset = 0;
};

bool MapFile(const std::string& path, MappedFile& map)
{
    // The descriptor closes on return; the mapping stays valid without it.
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    return fd.Valid() && map.Map(fd.Get());
}

// Compresses every change that carries bytes, biggest first, on `count` compressors.
// The memory left for byte-wise diffs once the compressors have theirs: a diff waits until
// what it needs is free (or nothing else runs), and one that could never fit is not made.
class MemoryBudget {
public:
    explicit MemoryBudget(uint64_t bytes)
        : m_total(bytes)
        , m_free(bytes)
    {
    }
    // Has to be asked before Take: a request above the total would wait forever, since m_free does
    // not grow past m_total. It needs no lock because m_total is fixed at construction.
    bool Fits(uint64_t bytes) const { return bytes <= m_total; }
    void Take(uint64_t bytes)
    {
        std::unique_lock lock(m_mutex);
        // A worker gives back one amount before it takes the next, so nobody waits here while
        // holding memory that another waits for.
        m_changed.wait(lock, [&] { return m_free >= bytes; });
        m_free -= bytes;
    }
    void Give(uint64_t bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_free += bytes;
        }
        // Wakes all waiters because they want different amounts: a single one woken might still
        // not fit while another would.
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_total, m_free;
};

bool CompressAll(const std::string& oldDir, const std::string& newDir,
    std::vector<FileChange>& changes, std::vector<std::unique_ptr<Compressor>>& compressors,
    std::vector<Placed>& placed, MemoryBudget& budget, std::string& error)
{
    std::vector<size_t> order;
    for (size_t i = 0; i < changes.size(); ++i)
        if (changes[i].HasPayload())
            order.push_back(i);
    // Largest first, so that a long job does not start last and run on while the other threads
    // have nothing left.
    std::sort(order.begin(), order.end(),
        [&](size_t a, size_t b) { return changes[a].newSize > changes[b].newSize; });
    std::atomic<size_t> next { 0 };
    std::mutex failed;
    auto work = [&](int which) {
        Compressor& compressor = *compressors[static_cast<size_t>(which)];
        // Each index goes to one worker, which is why the writes to `changes` and `placed` below
        // take no lock.
        for (size_t n; (n = next.fetch_add(1)) < order.size();) {
            FileChange& change = changes[order[n]];
            MappedFile now, old;
            bool ok = MapFile(newDir + "/" + change.path, now)
                && (change.operation == Operation::Add
                    || MapFile(oldDir + "/" + change.OldPath(), old));
            uint64_t offset = 0, size = 0;
            ok = ok
                && compressor.Payload(
                    change.operation == Operation::Add ? nullptr : &old, now, offset, size);
            // An executable changes in many places by a few bytes: the byte-wise diff is then
            // smaller. Both are made, the smaller one kept; not where the zstd delta found the
            // files mostly unrelated (the diff would find no more, slowly).
            uint64_t diffMemory = ByteDiffMemory(old.Size(), now.Size());
            // For a 100 MiB file, a first delta of 60 MiB skips the diff (120 is not below 100)
            // and one of 40 MiB tries it. The mark is where the first payload ends, so Rewind
            // drops the diff alone. When the diff wins, the first payload stays behind in the part
            // file, but `offset` and `size` no longer point to it.
            if (ok && change.operation != Operation::Add && size * 2 < now.Size() && old.Size() > 0
                && old.Size() <= kByteDiffOldLimit && now.Size() > 0
                && now.Size() <= kMaxSegmentLength && budget.Fits(diffMemory)) {
                uint64_t mark = compressor.End(), diffOffset = 0, diffSize = 0;
                budget.Take(diffMemory);
                bool made = compressor.DiffPayload(old, now, diffOffset, diffSize);
                budget.Give(diffMemory);
                if (made && diffSize < size) {
                    offset = diffOffset;
                    size = diffSize;
                } else {
                    compressor.Rewind(mark);
                }
            }
            // A program: the same delta with the branch filter, where its single segment can.
            uint64_t filterMemory = old.Size() + now.Size();
            // The limits repeat those under which PlanSegments makes a single segment against the
            // whole old file. The result competes with the best so far, which may already be the
            // byte-wise diff.
            if (ok && change.operation != Operation::Add && compressor.Cut() == 0
                && now.Size() <= kMaxSegmentLength && old.Size() <= kWholePrefixLimit
                && LooksLikeProgram(old.Data(), old.Size())
                && LooksLikeProgram(now.Data(), now.Size()) && budget.Fits(filterMemory)) {
                budget.Take(filterMemory);
                // Copies, because the files are mapped read-only and EncodeBranches works in
                // place.
                std::vector<uint8_t> oldFiltered(old.Data(), old.Data() + old.Size());
                std::vector<uint8_t> nowFiltered(now.Data(), now.Data() + now.Size());
                EncodeBranches(oldFiltered.data(), oldFiltered.size());
                EncodeBranches(nowFiltered.data(), nowFiltered.size());
                uint64_t mark = compressor.End(), filteredOffset = 0, filteredSize = 0;
                bool made = compressor.BranchPayload(
                    oldFiltered, nowFiltered, filteredOffset, filteredSize);
                oldFiltered = {};
                nowFiltered = {};
                budget.Give(filterMemory);
                if (made && filteredSize < size) {
                    offset = filteredOffset;
                    size = filteredSize;
                } else {
                    compressor.Rewind(mark);
                }
            }
            if (ok && change.operation == Operation::MoveDelta) {
                // A file of the same name elsewhere may be another file altogether.
                uint64_t plainOffset = 0, plainSize = 0;
                // Compressed once more without old bytes. If that is smaller, the change becomes
                // an Add but keeps its `source`, which is how MakeDataPatch knows that the old
                // file still needs a Delete.
                ok = compressor.Payload(nullptr, now, plainOffset, plainSize);
                if (ok && plainSize < size) {
                    change.operation = Operation::Add;
                    change.oldSize = 0;
                    change.oldDigest = {};
                    offset = plainOffset;
                    size = plainSize;
                } else {
                    compressor.Rewind(plainOffset);
                }
            }
            // Ends this worker only; the others go on, and the whole make fails once they are
            // joined.
            if (!ok) {
                std::lock_guard lock(failed);
                error = change.path + ": cannot be read or compressed";
                return;
            }
            change.payloadSize = size;
            placed[order[n]] = { which, offset };
        }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < compressors.size(); ++t)
        threads.emplace_back(work, static_cast<int>(t));
    work(0);
    for (std::thread& thread : threads)
        thread.join();
    return error.empty();
}

// Appends at the current position of `to` and reads `from` at an explicit offset, leaving its own
// position alone. A call may copy less than asked, hence the loop; 0 means the source ended early
// and counts as failure.
bool CopyRange(int from, uint64_t offset, uint64_t size, int to)
{
    auto position = static_cast<off_t>(offset);
    while (size > 0) {
        ssize_t copied = ::copy_file_range(from, &position, to, nullptr, size, 0);
        if (copied <= 0)
            return false;
        size -= static_cast<uint64_t>(copied);
    }
    return true;
}

bool WriteAllBytes(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

} // namespace

std::string MakeReport::Describe() const
{
    std::string text;
    // The operations are numbered 1 to 6 without gaps, and each number is the index of its
    // counter; a seventh would need this bound raised.
    for (int op = 1; op <= 6; ++op)
        text += std::string(op == 1 ? "" : ", ") + OperationName(static_cast<Operation>(op)) + " "
            + std::to_string(operations[static_cast<size_t>(op)]);
    text += "; " + std::to_string(bytesBefore) + " bytes of new files -> "
        + std::to_string(payloadBytes) + " bytes in the patch (" + std::to_string(patchBytes)
        + " in all, " + std::to_string(compressors) + " compressors)";
    return text;
}

MakeReport MakeDataPatch(const std::string& oldDir, const std::string& newDir,
    const std::string& patchPath, const MakeOptions& options)
{
    MakeReport report;
    Tree oldTree, newTree;
    if (options.fromVersion.size() > kMaxVersionLength
        || options.toVersion.size() > kMaxVersionLength) {
        report.error = "a version name is longer than 255 bytes";
        return report;
    }
    if (!WalkTree(oldDir, oldTree, options, report.error)
        || !WalkTree(newDir, newTree, options, report.error)
        || !HashTrees(oldDir, oldTree, newDir, newTree, report.error))
        return report;
    std::vector<FileChange> changes = PlanChanges(oldTree, newTree);
    std::string error;
    // What the applier would refuse is never written.
    if (changes.size() > kMaxEntries) {
        report.error = "more files than a data patch holds";
        return report;
    }

    uint64_t perCompressor = std::max<uint64_t>(CompressorMemory(options.level), 1);
    // With 8 GiB allowed and 1.5 GiB for each compressor, five run if there are as many cores, and
    // the 0.5 GiB left becomes the budget for diffs and filters below. Less memory than one needs
    // still gives one compressor, with a budget of 0.
    unsigned count = static_cast<unsigned>(std::clamp<uint64_t>(
        options.memoryBytes / perCompressor, 1, std::max(1u, std::thread::hardware_concurrency())));
    std::vector<std::unique_ptr<Compressor>> compressors;
    for (unsigned i = 0; i < count; ++i) {
        compressors.push_back(std::make_unique<Compressor>(options.level,
            std::min(options.segmentBytes, kMaxSegmentLength),
            patchPath + ".part" + std::to_string(i)));
        if (compressors.back()->File() < 0) {
            report.error = patchPath + ": " + std::strerror(errno);
            return report;
        }
    }
    std::vector<Placed> placed(changes.size());
    MemoryBudget budget(options.memoryBytes > perCompressor * count
            ? options.memoryBytes - perCompressor * count
            : 0);
    if (!CompressAll(oldDir, newDir, changes, compressors, placed, budget, report.error))
        return report;
    // A move that turned into an add leaves its old file to delete.
    for (size_t i = 0, planned = changes.size(); i < planned; ++i) {
        if (changes[i].operation != Operation::Add || changes[i].source.empty())
            continue;
        FileChange gone;
        gone.operation = Operation::Delete;
        gone.path = std::exchange(changes[i].source, std::string());
        gone.oldSize = oldTree.at(gone.path).size;
        gone.oldDigest = oldTree.at(gone.path).digest;
        changes.push_back(gone);
        placed.push_back({});
    }
    // Sorts indices rather than the changes, so that placed[order[n]] still belongs to sorted[n].
    std::vector<size_t> order(changes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
        [&](size_t a, size_t b) { return changes[a].path < changes[b].path; });
    std::vector<FileChange> sorted;
    uint64_t payload = 0;
    for (size_t i : order) {
        FileChange change = changes[i];
        // Offsets leave no gaps: sizes 100, 0 and 50 give 0, 100 and 100, with 150 in total. The
        // copy loop below has to append in this same order for them to hold.
        change.payloadOffset = payload;
        payload += change.payloadSize;
        report.operations[static_cast<size_t>(change.operation)]++;
        if (change.HasPayload())
            report.bytesBefore += change.newSize;
        sorted.push_back(change);
    }

    std::vector<uint8_t> head
        = WriteDataPatchIndex(options.fromVersion, options.toVersion, sorted, payload);
    // Written beside the target, so that the rename at the end stays within one file system and
    // replaces an older patch in one step.
    std::string temporary = patchPath + ".new";
    Descriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    bool ok = out.Valid() && WriteAllBytes(out.Get(), head);
    for (size_t n = 0; ok && n < order.size(); ++n) {
        const Placed& from = placed[order[n]];
        if (sorted[n].payloadSize)
            ok = CopyRange(compressors[static_cast<size_t>(from.compressor)]->File(), from.offset,
                sorted[n].payloadSize, out.Get());
    }
    // The bytes have to reach the disk before the rename, or a crash could leave the final name on
    // an incomplete file.
    ok = ok && ::fsync(out.Get()) == 0;
    if (!ok) {
        report.error = patchPath + ": " + std::strerror(errno ? errno : EIO);
        ::unlink(temporary.c_str());
        return report;
    }
    // Read back as the launcher reads it: what it would refuse is never published.
    DataPatchIndex check;
    struct stat info;
    Descriptor written(::open(temporary.c_str(), O_RDONLY | O_CLOEXEC));
    if (!written.Valid() || ::fstat(written.Get(), &info) != 0
        || !ReadDataPatchIndex(written.Get(), static_cast<uint64_t>(info.st_size), check, error)
        || ::rename(temporary.c_str(), patchPath.c_str()) != 0) {
        // `error` is filled when ReadDataPatchIndex refuses the file; if it is empty, a system
        // call failed and errno tells why.
        report.error = patchPath + ": " + (error.empty() ? std::strerror(errno) : error);
        ::unlink(temporary.c_str());
        return report;
    }
    report.ok = true;
    report.payloadBytes = payload;
    report.patchBytes = head.size() + payload;
    report.compressors = count;
    return report;
}

} // namespace install
