// The MD5 digest (RFC 1321) of files, with progress per block.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace update {

// Receives the progress of a digest: total bytes and bytes done.
class IMD5_Progress {
public:
    virtual ~IMD5_Progress() = default;
    virtual void progress(double total, double done) = 0;
};

// The RFC 1321 digest computed over data fed in pieces.
class CMD5Checksum {
public:
    CMD5Checksum();
    virtual ~CMD5Checksum() = default;

    void Update(const uint8_t* data, size_t size);
    // Finishes the digest; the object then starts over.
    std::array<uint8_t, 16> Final();

    // The digest text of a file: 32 lowercase hexadecimal digits; "error:File not find!!" when
    // there is no such file, "error:File not read!!" when it cannot be opened or read. Reads blocks
    // of 256 KiB and reports progress after each, when a receiver is given.
    static std::string FileMd5(const std::string& path, IMD5_Progress* progress = nullptr);
    // The digest as text.
    static std::string ToText(const std::array<uint8_t, 16>& digest);

private:
    void Reset();
    void Transform(const uint8_t* block, size_t blocks);

    uint32_t m_state[4];
    uint64_t m_bytes = 0;
    uint8_t m_buffer[64];
};

// The text FileMd5 gives for a file that cannot be opened, and for one that cannot be read.
inline constexpr const char* kMd5FileMissing = "error:File not find!!";
inline constexpr const char* kMd5ReadFailed = "error:File not read!!";

} // namespace update
