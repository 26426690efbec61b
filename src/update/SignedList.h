// Signed version lists: the operator's public keys, the minisign signature over Version.txt,
// the trusted comment's list version and expiry, and the highest list version accepted so far.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace config {
struct internal_Update;
}

namespace update {

using KeyId = std::array<uint8_t, 8>;

// A public key in the minisign format.
struct ListKey {
    KeyId id {};
    std::array<uint8_t, 32> key {};
};

// The public keys of a key file: each an optional "untrusted comment:" line followed by the
// base64 of "Ed", the 8-byte key id and the 32-byte Ed25519 key. Nothing when the text holds
// anything else, or no key at all.
std::optional<std::vector<ListKey>> ParsePublicKeys(std::string_view text);

// What a verified signature says of its list.
struct SignedListInfo {
    KeyId keyId {};
    uint64_t listVersion = 0;
    int64_t expires = 0; // seconds since the epoch, UTC
    std::string file;
};

// Verifies a minisign signature file over `bytes`: the pre-hashed "ED" signature (Ed25519 over
// the BLAKE2b-512 of the bytes) by one of `keys`, the global signature over the signature and
// the trusted comment, and a trusted comment of the form
// "list_version:N expires:YYYY-MM-DDTHH:MM:SSZ file:NAME". The reason when it fails.
std::variant<SignedListInfo, std::string> VerifyListSignature(
    std::string_view bytes, std::string_view signature, const std::vector<ListKey>& keys);

// "YYYY-MM-DDTHH:MM:SSZ" (UTC) as seconds since the epoch; nothing when it is not that form.
std::optional<int64_t> ParseUtcTimeText(std::string_view text);

// The key id as text (hexadecimal, in the order minisign prints it).
std::string KeyIdText(const KeyId& id);

// The highest list version accepted per key, in a small text file of the game folder: one line
// "KEYID N" per key. A missing or damaged file knows no key.
class ListVersions {
public:
    explicit ListVersions(std::string path);
    // 0 for a key never seen.
    uint64_t Highest(const KeyId& id) const;
    // Records `version` for the key when it is higher, and writes the file atomically.
    bool Accept(const KeyId& id, uint64_t version);

private:
    std::string m_path;
    std::map<std::string, uint64_t> m_highest;
};

// The launcher's file of accepted list versions.
inline constexpr const char* kListVersionsFile = ".clientupdate-lists";
// The largest key or signature file read: anything bigger is refused unread.
inline constexpr size_t kSignatureFileLimit = 4096;

// Whether the game signs its list: a key file Download/Version.pub, or a compiled-in key.
// Checks Version.txt's bytes as the configuration load read them against its signature
// Download/Version.txt.minisig before anything is fetched: the key, the signature, "file:",
// rollback and expiry. True when the list may be used (unsigned games: always); the reason is
// traced. Records in `settings` whether the list was signed.
bool CheckListSignature(config::internal_Update& settings);

// The SHA-256 of a file in lowercase hexadecimal; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// Reads a SHA256 value: 64 hexadecimal digits (trimmed, lowercased into `digest`) or empty.
bool ReadSha256(const std::u16string& text, std::string& digest);

} // namespace update
