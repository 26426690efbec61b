// The data patch's header and index: written by the maker, read and checked by everyone else.
#include "DataPatch.h"

#include "Digests.h"
#include "base/Charset.h"
#include "update/PatchGuard.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace install {

namespace {

// Little-endian fields, whatever the machine.
void PutU16(std::vector<uint8_t>& out, uint16_t value)
{
    // Low byte first: 0x1234 becomes 34 12.
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutU64(std::vector<uint8_t>& out, uint64_t value)
{
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// The reverse of the Put functions for a field of `count` bytes, at most 8. It checks no bounds:
// the caller must know that the bytes are there.
uint64_t GetLittle(const uint8_t* bytes, int count)
{
    uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// pread may return less than asked, hence the loop; end of file and an error both fail. The buffer
// is sized before anything is read, so callers check `size` against the file first.
bool ReadExactly(int fd, uint64_t offset, size_t size, std::vector<uint8_t>& bytes)
{
    bytes.resize(size);
    size_t done = 0;
    while (done < size) {
        ssize_t got
            = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(offset + done));
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

// The result is false in every case, so a check can set its reason and give up in one return.
bool Fail(std::string& error, std::string text)
{
    error = std::move(text);
    return false;
}

// Only A to Z change, whatever the locale; the bytes of other UTF-8 letters pass as they are.
std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// One entry of the index at `bytes` (at least kEntrySize long, `left` bytes in all). Moves the
// cursor past it.
bool ReadEntry(const uint8_t*& bytes, size_t& left, FileChange& change, std::string& error)
{
    // The fixed fields are read without further checks, so they must all be present first.
    if (left < kEntrySize)
        return Fail(error, "the index ends inside an entry");
    uint8_t operation = bytes[0];
    // Checked before the cast, so the enum holds only operations that OperationName can name.
    if (operation < 1 || operation > 6)
        return Fail(error, "an entry has an unknown operation " + std::to_string(operation));
    change.operation = static_cast<Operation>(operation);
    // Bytes 1, 6 to 7 and 12 to 15 are padding: the writer sets them to zero and they are not
    // looked at here.
    size_t pathLength = GetLittle(bytes + 2, 2);
    size_t sourceLength = GetLittle(bytes + 4, 2);
    change.mode = static_cast<uint32_t>(GetLittle(bytes + 8, 4));
    change.oldSize = GetLittle(bytes + 16, 8);
    std::memcpy(change.oldDigest.data(), bytes + 24, 32);
    change.newSize = GetLittle(bytes + 56, 8);
    std::memcpy(change.newDigest.data(), bytes + 64, 32);
    change.payloadOffset = GetLittle(bytes + 96, 8);
    change.payloadSize = GetLittle(bytes + 104, 8);
    // `left` is at least kEntrySize here, so the subtraction cannot wrap, and two 16-bit lengths
    // cannot overflow their sum.
    if (left - kEntrySize < pathLength + sourceLength)
        return Fail(error, "the index ends inside an entry's path");
    change.path.assign(reinterpret_cast<const char*>(bytes + kEntrySize), pathLength);
    change.source.assign(
        reinterpret_cast<const char*>(bytes + kEntrySize + pathLength), sourceLength);
    // The cursor and `left` must move by the same amount: the next entry's bounds and the final
    // check for spare bytes rest on it.
    bytes += kEntrySize + pathLength + sourceLength;
    left -= kEntrySize + pathLength + sourceLength;
    return true;
}

// The rules one change keeps on its own.
bool CheckChange(const FileChange& change, uint64_t payloadSize, std::string& error)
{
    // Both names go through the same rules. An empty source is passed over because it is normal
    // for a change that does not move a file.
    std::string refused = RefusedPatchPath(change.path);
    if (refused.empty() && !change.source.empty())
        refused = RefusedPatchPath(change.source);
    if (!refused.empty())
        return Fail(error, "\"" + change.path + "\" " + refused);
    bool moves = change.operation == Operation::Move || change.operation == Operation::MoveDelta;
    // Both sides must agree: a move needs a source, and any other operation must have none.
    if (moves != !change.source.empty())
        return Fail(error, "\"" + change.path + "\" names a source it does not move from");
    // Set-user-ID, set-group-ID and sticky bits are refused: 04755 leaves 04000 after the mask.
    if (change.mode & ~0777u)
        return Fail(error, "\"" + change.path + "\" has mode bits other than permissions");
    if (!change.HasPayload() && change.payloadSize != 0)
        return Fail(error, "\"" + change.path + "\" carries bytes it does not use");
    // The offset is tested first so that the subtraction cannot wrap. In a payload area of 1000
    // bytes, a change at offset 900 may have at most 100.
    if (change.payloadOffset > payloadSize
        || change.payloadSize > payloadSize - change.payloadOffset)
        return Fail(error, "\"" + change.path + "\" has bytes outside the patch");
    // The first 8 bytes are the segment count and the method, which ReadSegments reads before any
    // segment.
    if (change.HasPayload() && change.payloadSize < 8)
        return Fail(error, "\"" + change.path + "\" has no segment table");
    // These two operations make no new content, so size and digest must be the same on both sides.
    bool sameBytes = change.operation == Operation::Mode || change.operation == Operation::Move;
    if (sameBytes && (change.oldSize != change.newSize || change.oldDigest != change.newDigest))
        return Fail(error, "\"" + change.path + "\" keeps its bytes but gives other ones");
    return true;
}

// Across the index: sorted, no path twice, no two new paths that differ only in case.
bool CheckIndex(const std::vector<FileChange>& changes, std::string& error)
{
    // `touched` holds targets and sources alike; `folded` holds only the lowered paths of files
    // that will exist afterwards.
    std::set<std::string> touched, folded;
    for (size_t i = 0; i < changes.size(); ++i) {
        const FileChange& change = changes[i];
        // The comparison is strict, so a path repeated in the next entry fails here already.
        if (i > 0 && !(changes[i - 1].path < change.path))
            return Fail(error, "the index is not sorted by path at \"" + change.path + "\"");
        // A path may belong to one change only, as target or as source: deleting a.txt and also
        // moving a.txt to b.txt is refused.
        if (!touched.insert(change.path).second
            || (!change.source.empty() && !touched.insert(change.source).second))
            return Fail(error, "\"" + change.path + "\" is changed twice");
        // Where the file system ignores case, Data.bin and data.bin would be one file. Sources are
        // not entered, so a move that changes only the case of a name passes.
        if (change.HasNew() && !folded.insert(AsciiLower(change.path)).second)
            return Fail(error, "\"" + change.path + "\" differs from another path only in case");
    }
    return true;
}

} // namespace

// The final "?" is for a value outside the enum, which ReadEntry does not let through.
const char* OperationName(Operation operation)
{
    switch (operation) {
    case Operation::Add:
        return "add";
    case Operation::Delete:
        return "delete";
    case Operation::Delta:
        return "delta";
    case Operation::Mode:
        return "mode";
    case Operation::Move:
        return "move";
    case Operation::MoveDelta:
        return "move+delta";
    }
    return "?";
}

std::string DigestHex(const Digest& digest)
{
    return HexOf(digest.data(), digest.size());
}

// Returns the reason as the end of a sentence, which CheckChange puts after the quoted path; an
// empty string means the path is accepted.
std::string RefusedPatchPath(const std::string& path)
{
    if (path.empty())
        return "is empty";
    if (path.size() > kMaxPathLength)
        return "is too long";
    if (path.front() == '/')
        return "is not relative";
    // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
    // be taken for control characters. A backslash is a separator on Windows, so it could hide
    // further segments.
    for (unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '\\')
            return "holds a control character or a backslash";
    size_t start = 0;
    bool first = true;
    // With `<=`, the empty segment after a trailing slash is seen too: for "a/" the second round
    // starts at 2, the path's size, and refuses it. For "a" the next start is 2, past the size of
    // 1, and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string segment = path.substr(start, end - start);
        if (segment.empty() || segment == "." || segment == "..")
            return "is not a normalised path (empty, \".\" or \"..\" segment)";
        if (segment.size() > 255)
            return "has a name longer than 255 bytes";
        // The prefix is refused at any depth, which covers the stage folder; the launcher's own
        // file names are refused only in the first segment.
        if (segment.rfind(".clientupdate", 0) == 0
            || (first && update::IsLauncherFileName(base::FromUtf8(segment))))
            return "is a file of the launcher";
        first = false;
        start = end + 1;
    }
    return {};
}

// Checks go from the outside in: header, sizes against the real file, index digest, single
// entries, then the index as a whole. `index` may be partly filled when this returns false.
bool ReadDataPatchIndex(int fd, uint64_t fileSize, DataPatchIndex& index, std::string& error)
{
    std::vector<uint8_t> header;
    if (fileSize < kHeaderSize || !ReadExactly(fd, 0, kHeaderSize, header))
        return Fail(error, "it is too short for a data patch");
    if (std::memcmp(header.data(), kDataPatchMagic, 8) != 0)
        return Fail(error, "it is not a data patch");
    uint32_t format = static_cast<uint32_t>(GetLittle(&header[8], 4));
    if (format != kDataPatchFormat)
        return Fail(error, "its format " + std::to_string(format) + " is not known here");
    uint32_t count = static_cast<uint32_t>(GetLittle(&header[12], 4));
    uint64_t indexOffset = GetLittle(&header[16], 8), indexSize = GetLittle(&header[24], 8);
    index.payloadOffset = GetLittle(&header[32], 8);
    index.payloadSize = GetLittle(&header[40], 8);
    size_t fromLength = GetLittle(&header[48], 2), toLength = GetLittle(&header[50], 2);
    std::memcpy(index.indexDigest.data(), &header[56], 32);
    // The version names follow the header directly, so the index offset is already determined and
    // must agree with their lengths.
    if (fromLength > kMaxVersionLength || toLength > kMaxVersionLength
        || indexOffset != kHeaderSize + fromLength + toLength)
        return Fail(error, "its header is damaged (version names)");
    // This bounds the allocations below: the index is no larger than the file, and `count` no
    // larger than the index can hold. The product is taken in 64 bits so it does not wrap.
    if (count > kMaxEntries || indexSize > fileSize || indexSize < uint64_t(count) * kEntrySize)
        return Fail(error, "its index claims more entries than it holds");
    // Header, names, index and payload must fill the file without gaps. In a file of 10000 bytes
    // with an 800-byte index at 200, the payload must start at 1000 and be 9000 long. The first
    // two tests keep the later sums from wrapping.
    if (indexOffset > fileSize || indexSize > fileSize - indexOffset
        || index.payloadOffset != indexOffset + indexSize
        || index.payloadSize != fileSize - index.payloadOffset)
        return Fail(error, "its header gives sizes that do not match the file");

    std::vector<uint8_t> names, bytes;
    if (!ReadExactly(fd, kHeaderSize, fromLength + toLength, names)
        || !ReadExactly(fd, indexOffset, indexSize, bytes))
        return Fail(error, "it cannot be read");
    index.fromVersion.assign(names.begin(), names.begin() + static_cast<long>(fromLength));
    index.toVersion.assign(names.begin() + static_cast<long>(fromLength), names.end());
    // Compared before any entry is parsed, so a damaged index is reported as such and not as some
    // odd entry.
    if (Sha256Of(bytes.data(), bytes.size()) != index.indexDigest)
        return Fail(error, "its index does not match its digest");

    // The caller may pass an index that was used before; old entries must not mix with the new
    // ones.
    index.changes.clear();
    index.changes.reserve(count);
    const uint8_t* cursor = bytes.data();
    size_t left = bytes.size();
    for (uint32_t i = 0; i < count; ++i) {
        FileChange change;
        if (!ReadEntry(cursor, left, change, error)
            || !CheckChange(change, index.payloadSize, error))
            return false;
        index.changes.push_back(std::move(change));
    }
    // Entries vary in length, so only using up every byte shows that the count and the index
    // agree.
    if (left != 0)
        return Fail(error, "its index has bytes after the last entry");
    return CheckIndex(index.changes, error);
}

// `bytes` is one change's whole payload: the table, then the frames in the same order. The
// segments are complete only when this returns true.
bool ReadSegments(const uint8_t* bytes, uint64_t size, const FileChange& change,
    std::vector<Segment>& segments, PayloadMethod& method, std::string& error)
{
    const std::string what = "\"" + change.path + "\": ";
    if (size < 8)
        return Fail(error, what + "its segment table is cut short");
    uint64_t count = GetLittle(bytes, 4);
    uint64_t methodValue = GetLittle(bytes + 4, 4);
    // An added file has no old bytes to work from, so only method 0 is accepted for it.
    if (methodValue > 2 || (methodValue != 0 && change.operation == Operation::Add))
        return Fail(error, what + "its bytes are made in a way not known here");
    method = static_cast<PayloadMethod>(methodValue);
    if (method == PayloadMethod::PrefixBranches
        && (count != 1 || GetLittle(bytes + 16, 8) != 0
            || GetLittle(bytes + 24, 8) != change.oldSize))
        return Fail(error, what + "its filtered segment is not the whole old file");
    // Dividing the room instead of multiplying the count avoids overflow and bounds the reserve
    // below.
    if (count > (size - 8) / kSegmentSize)
        return Fail(error, what + "its segment table is longer than its bytes");
    // For an added file the old size counts as 0 whatever the entry says, so its segments can only
    // have old offset 0 and old length 0.
    uint64_t oldSize = change.operation == Operation::Add ? 0 : change.oldSize;
    // `frames` is where the next frame starts, first of all just past the table: two segments of
    // 32 bytes put it at 72.
    uint64_t newTotal = 0, frames = 8 + count * kSegmentSize;
    segments.clear();
    segments.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint8_t* at = bytes + 8 + i * kSegmentSize;
        Segment segment { GetLittle(at, 8), GetLittle(at + 8, 8), GetLittle(at + 16, 8),
            GetLittle(at + 24, 8) };
        // `newTotal` never passes newSize, so the subtraction cannot wrap: with 70 of 100 bytes
        // assigned, a segment may make at most 30. Empty segments are refused.
        if (segment.newLength == 0 || segment.newLength > kMaxSegmentLength
            || segment.newLength > change.newSize - newTotal)
            return Fail(error, what + "a segment's length does not fit the new file");
        if (segment.oldOffset > oldSize || segment.oldLength > oldSize - segment.oldOffset)
            return Fail(error, what + "a segment refers to bytes outside the old file");
        // `frames` stays within `size` by this test, which keeps the next round's subtraction
        // valid.
        if (segment.frameSize > size - frames)
            return Fail(error, what + "a segment's bytes lie outside its payload");
        newTotal += segment.newLength;
        frames += segment.frameSize;
        segments.push_back(segment);
    }
    // The loop only stops segments from making too much; this catches too little. A table without
    // segments fits only an empty new file.
    if (newTotal != change.newSize)
        return Fail(error, what + "its segments do not make the new file's size");
    if (frames != size)
        return Fail(error, what + "its payload has bytes no segment uses");
    return true;
}

// The index is built first because the header holds its size and digest. The changes must come
// sorted by path, as CheckIndex demands, and the caller must put the payload directly after the
// returned bytes.
std::vector<uint8_t> WriteDataPatchIndex(const std::string& fromVersion,
    const std::string& toVersion, const std::vector<FileChange>& changes, uint64_t payloadSize)
{
    std::vector<uint8_t> index;
    for (const FileChange& change : changes) {
        index.push_back(static_cast<uint8_t>(change.operation));
        // This zero and the two below keep the fields where ReadEntry looks for them: the mode at
        // byte 8, the old size at 16.
        index.push_back(0);
        PutU16(index, static_cast<uint16_t>(change.path.size()));
        PutU16(index, static_cast<uint16_t>(change.source.size()));
        PutU16(index, 0);
        PutU32(index, change.mode);
        PutU32(index, 0);
        PutU64(index, change.oldSize);
        index.insert(index.end(), change.oldDigest.begin(), change.oldDigest.end());
        PutU64(index, change.newSize);
        index.insert(index.end(), change.newDigest.begin(), change.newDigest.end());
        // Counted from the start of the payload area, not of the file, so it does not depend on
        // the length of the index.
        PutU64(index, change.payloadOffset);
        PutU64(index, change.payloadSize);
        index.insert(index.end(), change.path.begin(), change.path.end());
        index.insert(index.end(), change.source.begin(), change.source.end());
    }
    std::vector<uint8_t> out(kDataPatchMagic, kDataPatchMagic + 8);
    uint64_t indexOffset = kHeaderSize + fromVersion.size() + toVersion.size();
    PutU32(out, kDataPatchFormat);
    PutU32(out, static_cast<uint32_t>(changes.size()));
    PutU64(out, indexOffset);
    PutU64(out, index.size());
    PutU64(out, indexOffset + index.size());
    PutU64(out, payloadSize);
    PutU16(out, static_cast<uint16_t>(fromVersion.size()));
    PutU16(out, static_cast<uint16_t>(toVersion.size()));
    // Padding that brings the digest to byte 56, where the reader expects it.
    PutU32(out, 0);
    Digest digest = Sha256Of(index.data(), index.size());
    out.insert(out.end(), digest.begin(), digest.end());
    // Fills the rest of the fixed header with zeros, so that the version names start exactly at
    // kHeaderSize.
    out.resize(kHeaderSize, 0);
    out.insert(out.end(), fromVersion.begin(), fromVersion.end());
    out.insert(out.end(), toVersion.begin(), toVersion.end());
    out.insert(out.end(), index.begin(), index.end());
    return out;
}

// No frame offsets are stored: ReadSegments finds each frame by adding up the sizes before it, so
// the frames must follow the table in this order with nothing between them.
std::vector<uint8_t> WriteSegmentTable(const std::vector<Segment>& segments, PayloadMethod method)
{
    std::vector<uint8_t> out;
    PutU32(out, static_cast<uint32_t>(segments.size()));
    PutU32(out, static_cast<uint32_t>(method));
    for (const Segment& segment : segments) {
        PutU64(out, segment.newLength);
        PutU64(out, segment.oldOffset);
        PutU64(out, segment.oldLength);
        PutU64(out, segment.frameSize);
    }
    return out;
}

} // namespace install
