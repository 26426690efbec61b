// Windows BMP files: the file and information headers, then uncompressed rows stored
// bottom-up, each padded to a multiple of 4 bytes.
#include "Image.h"

#include <cstring>

namespace resources {

namespace {

constexpr uint16_t kBmpSignature = 0x4D42; // "BM"
constexpr size_t kFileHeaderSize = 14;
constexpr size_t kInfoHeaderSize = 40;

uint16_t U16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t U32(const uint8_t* p)
{
    return uint32_t { p[0] } | uint32_t { p[1] } << 8 | uint32_t { p[2] } << 16
        | uint32_t { p[3] } << 24;
}

struct BmpHeader {
    uint32_t pixelOffset;
    uint32_t infoSize;
    int32_t width;
    int32_t height;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t usedColours;
};

// Reads `size` bytes at `offset` of the stream into `out`; false when the stream is shorter.
bool ReadAt(MemeStream& stream, int64_t offset, size_t size, uint8_t* out)
{
    if (offset < 0 || offset > stream.Length()
        || size > static_cast<size_t>(stream.Length() - offset))
        return false;
    if (size == 0)
        return true;
    return stream.Seek(static_cast<int32_t>(offset), MemeStream::kBegin) == 0
        && stream.Read(out, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
}

} // namespace

bool cImageBMP::Decode(MemeStream& stream)
{
    uint8_t headers[kFileHeaderSize + kInfoHeaderSize];
    if (!ReadAt(stream, 0, sizeof headers, headers) || U16(headers) != kBmpSignature)
        return false;
    const uint8_t* info = headers + kFileHeaderSize;
    BmpHeader header { U32(headers + 10), U32(info), static_cast<int32_t>(U32(info + 4)),
        static_cast<int32_t>(U32(info + 8)), U16(info + 14), U32(info + 16), U32(info + 32) };
    // Top-down files (negative height) and compressed ones are not supported.
    if (header.compression != 0 || header.width <= 0 || header.height <= 0
        || header.infoSize < kInfoHeaderSize)
        return false;
    uint16_t bits = header.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return false;
    if (header.width > kMaxSide || header.height > kMaxSide
        || int64_t { header.width } * header.height > kMaxPixels)
        return false;
    // A file whose headers promise more than it holds is refused before anything is allocated.
    size_t fileRow = (static_cast<size_t>(header.width) * bits + 31) / 32 * 4;
    size_t total = fileRow * static_cast<size_t>(header.height);
    uint32_t entries = 0;
    if (bits <= 8) {
        entries = header.usedColours ? header.usedColours : 1u << bits;
        if (entries > (1u << bits)) // at most what the picture's palette holds
            entries = 1u << bits;
    }
    // The palette follows the information header, whatever that header's size; the rows follow
    // the palette unless the file header says where they are.
    int64_t paletteOffset = int64_t { kFileHeaderSize } + header.infoSize;
    int64_t dataOffset = header.pixelOffset ? header.pixelOffset : paletteOffset + entries * 4;
    if (dataOffset > stream.Length() || total > static_cast<size_t>(stream.Length() - dataOffset))
        return false;
    std::vector<uint8_t> quads(entries * 4);
    if (entries > 0 && !ReadAt(stream, paletteOffset, quads.size(), quads.data()))
        return false;
    std::vector<uint8_t> data(total);
    if (!ReadAt(stream, dataOffset, total, data.data())
        || !Allocate(bits, header.width, header.height, kSourceBmp))
        return false;
    for (uint32_t i = 0; i < entries; ++i)
        palette[i] = U32(&quads[i * 4]);
    paletteSize = static_cast<int32_t>(entries);

    size_t rowBytes = RowBytes();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* source = &data[fileRow * static_cast<size_t>(height - 1 - y)];
        uint8_t* target = &pixels[rowBytes * static_cast<size_t>(y)];
        if (bits >= 24) {
            std::memcpy(target, source, rowBytes);
            continue;
        }
        for (int32_t x = 0; x < width; ++x) {
            if (bits == 8)
                target[x] = source[x];
            else if (bits == 4)
                target[x] = static_cast<uint8_t>((source[x / 2] >> ((x & 1) ? 0 : 4)) & 0x0F);
            else
                target[x] = static_cast<uint8_t>((source[x / 8] >> (7 - (x & 7))) & 1);
        }
    }
    return true;
}

} // namespace resources
