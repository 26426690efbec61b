// MakeByteDiff: matches through a suffix array of the old file (libdivsufsort), extended while
// more bytes agree than differ, and their overlap split where it scores best.
#include "ByteDiff.h"

#include <divsufsort.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace install {

namespace {

// Stops at the shorter of the two lengths, so neither buffer is read past its end; an empty side
// gives 0.
int64_t CommonLength(const uint8_t* a, int64_t aSize, const uint8_t* b, int64_t bSize)
{
    int64_t limit = std::min(aSize, bSize), i = 0;
    while (i < limit && a[i] == b[i])
        ++i;
    return i;
}

// The longest match of `now` in the old file, by binary search over its sorted suffixes.
int64_t LongestMatch(const saidx_t* suffixes, const uint8_t* old, int64_t oldSize,
    const uint8_t* now, int64_t newSize, int64_t from, int64_t to, int64_t& position)
{
    // The suffixes are in byte order, so each halving keeps the place where `now` would sort
    // between `from` and `to`. It stops at two neighbours, and the longer match of the two is
    // taken. `to` is itself read, so the caller passes oldSize - 1.
    while (to - from >= 2) {
        int64_t middle = from + (to - from) / 2;
        int64_t at = suffixes[middle];
        size_t length = static_cast<size_t>(std::min(oldSize - at, newSize));
        if (std::memcmp(old + at, now, length) < 0)
            from = middle;
        else
            to = middle;
    }
    int64_t first = CommonLength(old + suffixes[from], oldSize - suffixes[from], now, newSize);
    int64_t second = CommonLength(old + suffixes[to], oldSize - suffixes[to], now, newSize);
    // On a tie the lower suffix wins. With no match the length is 0, but `position` still holds a
    // valid old offset.
    position = first >= second ? suffixes[from] : suffixes[to];
    return std::max(first, second);
}

// Built from the highest byte down, so the result does not depend on the machine's byte order: 01
// 02 and six zeros give 0x0201. Needs eight readable bytes.
uint64_t Little64(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i)
        value = value << 8 | bytes[i];
    return value;
}

// zstd allocates the stream, so zstd must free it; a plain delete would not match.
struct DStreamFree {
    void operator()(ZSTD_DStream* stream) const { ZSTD_freeDStream(stream); }
};

// One of the diff's streams, decompressed as it is read.
class StreamReader {
public:
    // The bytes are pointed at, not copied: they must outlive the reader.
    StreamReader(const uint8_t* bytes, uint64_t size)
        : m_input { bytes, size, 0 }
    {
        // The maker's window is 8 MiB; a stream that asks for more is refused.
        ZSTD_DCtx_setParameter(m_stream.get(), ZSTD_d_windowLogMax, 24);
    }
    // Gives exactly `length` bytes or fails. A length of 0 succeeds without touching the stream.
    bool Read(uint8_t* out, uint64_t length)
    {
        ZSTD_outBuffer output { out, length, 0 };
        while (output.pos < output.size) {
            size_t before = m_input.pos;
            size_t result = ZSTD_decompressStream(m_stream.get(), &output, &m_input);
            if (ZSTD_isError(result))
                return false;
            m_ended = result == 0;
            // Output is still wanted, but the frame has ended or the call took no input: the
            // stream is too short. Without this test a cut stream would loop forever.
            if (output.pos < output.size && (m_ended || m_input.pos == before))
                return false;
        }
        return true;
    }
    // True when the whole frame was read and ended.
    bool Complete()
    {
        // One spare byte of room is offered. A frame that still holds data puts a byte there and
        // is refused; one that is used up only reads its end.
        uint8_t extra = 0;
        ZSTD_outBuffer output { &extra, 1, 0 };
        while (!m_ended) {
            size_t before = m_input.pos;
            size_t result = ZSTD_decompressStream(m_stream.get(), &output, &m_input);
            if (ZSTD_isError(result) || output.pos != 0 || (result != 0 && m_input.pos == before))
                return false;
            m_ended = result == 0;
        }
        // Bytes left after the frame's end also count as damage.
        return m_input.pos == m_input.size;
    }

private:
    std::unique_ptr<ZSTD_DStream, DStreamFree> m_stream { ZSTD_createDStream() };
    ZSTD_inBuffer m_input;
    // Stays false until zstd reports the frame's end, so Complete also decodes the frame of a
    // stream from which no byte was wanted.
    bool m_ended = false;
};

// The steps are read whole: 24 bytes each, a few per kilobyte of a real diff; a segment that
// claims more than this is refused.
constexpr uint64_t kMaxStepBytes = 64ull << 20;

bool Damaged(std::string& error, const char* what)
{
    error = std::string("its byte-wise diff is damaged (") + what + ")";
    return false;
}

} // namespace

// The steps are decompressed whole, then drive the two other streams side by side. `out` needs
// room for newLength bytes and may be partly written when this returns false.
bool ApplyByteDiff(const uint8_t* old, uint64_t oldLength, uint8_t* out, uint64_t newLength,
    const uint8_t* frame, uint64_t frameSize, std::string& error)
{
    if (frameSize < 24)
        return Damaged(error, "no stream lengths");
    uint64_t lengths[3] = { Little64(frame), Little64(frame + 8), Little64(frame + 16) };
    uint64_t left = frameSize - 24;
    // Each length is taken off what is left instead of being summed, so huge claims cannot
    // overflow. A frame of 100 bytes leaves 76: lengths 30, 20 and 26 use it up exactly.
    for (uint64_t length : lengths) {
        if (length > left)
            return Damaged(error, "stream lengths");
        left -= length;
    }
    if (left != 0)
        return Damaged(error, "stream lengths");
    const uint8_t* stepFrame = frame + 24;
    // The claimed size is checked before the buffer is allocated, and must be a whole number of
    // 24-byte steps.
    unsigned long long stepBytes = ZSTD_getFrameContentSize(stepFrame, lengths[0]);
    if (stepBytes == ZSTD_CONTENTSIZE_ERROR || stepBytes == ZSTD_CONTENTSIZE_UNKNOWN
        || stepBytes % 24 != 0 || stepBytes > kMaxStepBytes)
        return Damaged(error, "steps");
    std::vector<uint8_t> steps(stepBytes);
    size_t made = ZSTD_decompress(steps.data(), steps.size(), stepFrame, lengths[0]);
    if (ZSTD_isError(made) || made != stepBytes)
        return Damaged(error, "steps");
    StreamReader difference(stepFrame + lengths[0], lengths[1]);
    StreamReader inserted(stepFrame + lengths[0] + lengths[1], lengths[2]);
    // Positions stay within ±2^62: no step can overflow them.
    constexpr int64_t kFar = int64_t(1) << 62;
    int64_t written = 0, position = 0;
    const int64_t total = static_cast<int64_t>(newLength),
                  oldSize = static_cast<int64_t>(oldLength);
    for (size_t at = 0; at < steps.size(); at += 24) {
        int64_t copy = static_cast<int64_t>(Little64(&steps[at]));
        int64_t insert = static_cast<int64_t>(Little64(&steps[at + 8]));
        int64_t seek = static_cast<int64_t>(Little64(&steps[at + 16]));
        // `copy` is checked before `insert`, so the second subtraction cannot go negative: with
        // total 100 and written 60, a copy of 30 leaves at most 10 to insert.
        if (copy < 0 || insert < 0 || copy > total - written || insert > total - written - copy
            || seek < -kFar || seek > kFar)
            return Damaged(error, "a step leaves the file");
        // The difference goes straight into the output, and the old bytes are then added in place.
        if (!difference.Read(out + written, static_cast<uint64_t>(copy)))
            return Damaged(error, "differences");
        // Only the old bytes that exist are added; the rest stay as the difference says.
        int64_t from = std::max<int64_t>(0, -position), to = std::min(copy, oldSize - position);
        // With position -3 and copy 10, `from` is 3 and the first three bytes keep the plain
        // difference. Past the old file's end `to` is not above `from`, and nothing is added.
        for (int64_t i = from; i < to; ++i)
            out[written + i] = static_cast<uint8_t>(out[written + i] + old[position + i]);
        written += copy;
        position += copy;
        if (!inserted.Read(out + written, static_cast<uint64_t>(insert)))
            return Damaged(error, "inserted bytes");
        written += insert;
        position += seek;
        if (position < -kFar || position > kFar)
            return Damaged(error, "a step leaves the old file");
    }
    // The output must be full and both streams used to their ends, so surplus data is refused too.
    if (written != total || !difference.Complete() || !inserted.Complete())
        return Damaged(error, "it does not fill the segment");
    return true;
}

// Each round finds the next match, settles where the last one ends and this one begins, and emits
// a step for the last one plus the new bytes between them. An empty new file gives no steps and
// true.
bool MakeByteDiff(
    const uint8_t* old, uint64_t oldSizeIn, const uint8_t* now, uint64_t newSizeIn, ByteDiff& diff)
{
    diff = {};
    if (oldSizeIn == 0 || oldSizeIn > kByteDiffOldLimit)
        return false;
    const int64_t oldSize = static_cast<int64_t>(oldSizeIn);
    const int64_t newSize = static_cast<int64_t>(newSizeIn);
    std::unique_ptr<saidx_t[]> suffixes(new (std::nothrow) saidx_t[oldSizeIn]);
    if (!suffixes || divsufsort(old, suffixes.get(), static_cast<saidx_t>(oldSize)) != 0)
        return false;
    diff.difference.reserve(newSizeIn);

    // `scan`, `length` and `position` describe the match being looked at; the `last` values
    // describe the one whose step is still to be written. `lastOffset` is its old position minus
    // its new one.
    int64_t scan = 0, length = 0, position = 0;
    int64_t lastScan = 0, lastPosition = 0, lastOffset = 0;
    while (scan < newSize) {
        // Look for a match that is better than going on with the last one (by 8 bytes).
        int64_t oldScore = 0;
        // `scored` runs ahead of `scan`, so each new byte is compared at the last offset once.
        // `oldScore` is how many bytes of the candidate match the last alignment gets right as
        // well.
        for (int64_t scored = scan += length; scan < newSize; ++scan) {
            length = LongestMatch(
                suffixes.get(), old, oldSize, now + scan, newSize - scan, 0, oldSize - 1, position);
            for (; scored < scan + length; ++scored)
                if (scored + lastOffset >= 0 && scored + lastOffset < oldSize
                    && old[scored + lastOffset] == now[scored])
                    ++oldScore;
            // With oldScore 11 a match of 20 is taken (20 > 19); with 12 the search goes on. An
            // equal, nonzero score also ends the search, so that the whole stretch can be skipped.
            if ((length == oldScore && length != 0) || length > oldScore + 8)
                break;
            if (scan + lastOffset >= 0 && scan + lastOffset < oldSize
                && old[scan + lastOffset] == now[scan])
                --oldScore;
        }
        // The last alignment already covers this match, so no step is due. At the end of the file
        // the last step must still be written.
        if (length == oldScore && scan != newSize)
            continue;
        // Extend the last match forwards and this one backwards while more bytes agree than
        // differ.
        int64_t forward = 0;
        // The score is agreeing bytes minus differing ones. After 10 equal, 3 different and 5
        // equal bytes it is 12, above the 10 reached earlier, so `forward` grows from 10 to 18.
        for (int64_t i = 0, same = 0, best = 0;
             lastScan + i < scan && lastPosition + i < oldSize;) {
            if (old[lastPosition + i] == now[lastScan + i])
                ++same;
            ++i;
            if (same * 2 - i > best * 2 - forward) {
                best = same;
                forward = i;
            }
        }
        int64_t backward = 0;
        // At the end of the new file there is no next match to extend backwards.
        if (scan < newSize) {
            for (int64_t i = 1, same = 0, best = 0; scan >= lastScan + i && position >= i; ++i) {
                if (old[position - i] == now[scan - i])
                    ++same;
                if (same * 2 - i > best * 2 - backward) {
                    best = same;
                    backward = i;
                }
            }
        }
        // Where the two extensions overlap, split them where the most bytes agree.
        if (lastScan + forward > scan - backward) {
            // If the last match reaches 120 and this one starts at 100, 20 bytes are claimed
            // twice. A split of 7 takes 13 off `forward` and 7 off `backward`, so both meet at
            // 107.
            int64_t overlap = (lastScan + forward) - (scan - backward);
            int64_t score = 0, best = 0, split = 0;
            for (int64_t i = 0; i < overlap; ++i) {
                if (now[lastScan + forward - overlap + i]
                    == old[lastPosition + forward - overlap + i])
                    ++score;
                if (now[scan - backward + i] == old[position - backward + i])
                    --score;
                if (score > best) {
                    best = score;
                    split = i + 1;
                }
            }
            forward += split - overlap;
            backward -= split;
        }
        // The subtraction wraps at 256 and ApplyByteDiff's addition wraps back: 0x03 - 0x05 is
        // 0xFE, and 0xFE + 0x05 is 0x03.
        for (int64_t i = 0; i < forward; ++i)
            diff.difference.push_back(
                static_cast<uint8_t>(now[lastScan + i] - old[lastPosition + i]));
        int64_t insertFrom = lastScan + forward, insertTo = scan - backward;
        diff.inserted.insert(diff.inserted.end(), now + insertFrom, now + insertTo);
        // The seek runs from the end of this copy to the start of the next: a copy ending at 540
        // before one starting at 300 gives -240.
        diff.steps.push_back(
            { forward, insertTo - insertFrom, (position - backward) - (lastPosition + forward) });
        // The next copy begins at the extended start, not at `scan`.
        lastScan = scan - backward;
        lastPosition = position - backward;
        lastOffset = position - scan;
    }
    return true;
}

} // namespace install
