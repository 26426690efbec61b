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
    std::string channel = "live"; // "channel:NAME" of the trusted comment, else live
};

// Verifies a minisign signature file over `bytes`: the pre-hashed "ED" signature (Ed25519 over
// the BLAKE2b-512 of the bytes) by one of `keys`, the global signature over the signature and
// the trusted comment, and a trusted comment of the form
// "list_version:N expires:YYYY-MM-DDTHH:MM:SSZ file:NAME [channel:NAME]". The reason when it
// fails.
std::variant<SignedListInfo, std::string> VerifyListSignature(
    std::string_view bytes, std::string_view signature, const std::vector<ListKey>& keys);

// The trusted comment of a minisign signature file, read without verifying it (for the
// operator's tool, which looks at the list's previous signature); nothing when it has none.
std::optional<SignedListInfo> ReadTrustedComment(std::string_view signature);

// "YYYY-MM-DDTHH:MM:SSZ" (UTC) as seconds since the epoch; nothing when it is not that form.
std::optional<int64_t> ParseUtcTimeText(std::string_view text);
// Seconds since the epoch as "YYYY-MM-DDTHH:MM:SSZ".
std::string UtcTimeText(int64_t seconds);

// The key id as text (hexadecimal, in the order minisign prints it).
std::string KeyIdText(const KeyId& id);

// Why a signed list is refused; each has its own message for the player.
enum class ListRefusal {
    None,
    Unsigned, // no signature beside the list
    OtherKey, // signed by a key the game does not trust
    Tampered, // the signature does not match the list or its comment, or names another file
    Rollback, // older than a list this game accepted before on its channel
    Expired, // its expiry has passed (or the computer's clock is wrong)
    OtherChannel, // made for another channel than the game's
    KeyChanged, // the game's signing key is missing or changed since it accepted a signed list
    RecordUnreadable, // the record of accepted lists cannot be read: updates stop
};

// A list judged against the game's keys, its channel and what it accepted before.
struct ListVerdict {
    ListRefusal refusal = ListRefusal::None;
    std::string reason; // in words, for traces and the operator's tool
    SignedListInfo info; // what the signature says (once it verified)
    uint64_t highestSeen = 0; // for Rollback
};

// Judges Version.txt's `bytes` and its signature file (none: missing) by the rules the
// launcher and `verlist check` share: the signature by one of `keys`, "file:Version.txt", the
// game's `channel`, a list version not lower than `highestSeen`, and an expiry after `now`.
ListVerdict JudgeSignedList(std::string_view bytes, const std::optional<std::string>& signature,
    const std::vector<ListKey>& keys, std::string_view channel, uint64_t highestSeen, int64_t now);

// What a game pins once it has accepted a signed list: the ids of the keys it trusts, and per
// channel the highest list version accepted.
struct ListPin {
    std::vector<std::string> keyIds; // sorted, as KeyIdText
    std::map<std::string, uint64_t> highest;

    uint64_t Highest(const std::string& channel) const;
};

// The pin, kept twice: in the game folder and in the player's state folder keyed by the game
// folder, so that deleting one does not remove the protection (the other restores it).
class ListPinStore {
public:
    ListPinStore(std::string gameCopy, std::string stateCopy);
    // Where the launcher keeps them for the game in the current folder:
    // .clientupdate-lists, and $XDG_STATE_HOME/clientupdate/lists-<hash of the folder>.
    static ListPinStore ForCurrentGame();

    enum class State { Absent, Pinned, Unreadable };
    // Reads both copies: absent when neither exists; unreadable when one that exists is not a
    // regular file, cannot be read or is damaged (signed updates then stop); else the two
    // merged (the higher counters; the keys of the state copy where they differ), and a
    // missing copy written again.
    State Load(ListPin& pin);
    // Writes both copies atomically; false when either cannot be written.
    bool Save(const ListPin& pin);

    const std::string& GameCopy() const { return m_gameCopy; }
    const std::string& StateCopy() const { return m_stateCopy; }

private:
    std::string m_gameCopy;
    std::string m_stateCopy;
};

// The pin's copy in the game folder.
inline constexpr const char* kListVersionsFile = ".clientupdate-lists";
// The game's key file, in the game folder beside Update.inf: installed with the game and
// changed only by a patch of a signed list.
inline constexpr const char* kGameKeyFile = "Version.pub";
// The largest key or signature file read: anything bigger is refused unread.
inline constexpr size_t kSignatureFileLimit = 4096;

// The result of the launcher's check of Version.txt.
struct ListCheck {
    bool usable = true;
    ListVerdict verdict;
};

// Whether the game signs its list: a compiled-in key (then the only one), else Version.pub in
// the game folder (a key in the download folder is never trusted). Once a game has accepted a
// signed list it stays signed: its keys and counters are pinned, and a later start without
// its key, with another key file or with an unsigned list is refused. Checks Version.txt's
// bytes as the configuration load read them against Download/Version.txt.minisig before
// anything is fetched. Records in `settings` whether the list was signed.
ListCheck CheckListSignature(config::internal_Update& settings);
// After a patch of a signed list has run: pins the game's keys as they are now (the patch may
// have installed a new Version.pub: a key rotation).
void RepinListKeys();

// The SHA-256 of a file in lowercase hexadecimal; empty when it cannot be read.
std::string FileSha256(const std::string& path);

// Reads a SHA256 value: 64 hexadecimal digits (trimmed, lowercased into `digest`) or empty.
bool ReadSha256(const std::u16string& text, std::string& digest);

} // namespace update
