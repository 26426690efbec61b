// Minisign keys and signatures checked with OpenSSL's EVP (Ed25519, BLAKE2b-512, SHA-256).
#include "SignedList.h"

#include "ListRules.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "config/UpdateSettings.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

namespace update {

namespace {

// Lets a unique_ptr release the OpenSSL object on every way out, so the early failure returns
// below need no cleanup of their own.
struct MdContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, MdContextDeleter>;
using PublicKey = std::unique_ptr<EVP_PKEY, KeyDeleter>;

// Strict base64 (padding required, no white space inside); nothing when it is not.
std::optional<std::string> DecodeBase64(std::string_view text)
{
    // Maps a character to its 6-bit value, or -1 for anything outside the alphabet. '=' also gives
    // -1, so padding in a wrong place fails the same test as a stray character.
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        return c == '+' ? 62 : c == '/' ? 63 : -1;
    };
    if (text.empty() || text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        int digits[4];
        int padding = 0;
        for (int j = 0; j < 4; ++j) {
            char c = text[i + j];
            // Padding counts only in the last two places of the last group, and stands for a zero
            // digit. "TQ==" gives the digits 19, 16, 0, 0.
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                digits[j] = 0;
                ++padding;
                continue;
            }
            // Once padding has been seen, only more padding may follow, so "TQ=A" is refused. The
            // digit is assigned inside this condition, which the short circuit reaches only while
            // there is no padding.
            if (padding > 0 || (digits[j] = value(c)) < 0)
                return std::nullopt;
        }
        // Four 6-bit digits make 24 bits, or three bytes. For "TQ==" the group is 0x4D0000, and
        // with two padding characters only its top byte, "M", is kept.
        uint32_t group = (digits[0] << 18) | (digits[1] << 12) | (digits[2] << 6) | digits[3];
        out.push_back(static_cast<char>(group >> 16));
        if (padding < 2)
            out.push_back(static_cast<char>((group >> 8) & 0xFF));
        if (padding < 1)
            out.push_back(static_cast<char>(group & 0xFF));
    }
    return out;
}

// The lines of a small text file, without their line ends.
std::vector<std::string_view> Lines(std::string_view text)
{
    // The views point into `text`, so its owner must outlive them. An empty line in the middle is
    // kept as an empty view, but a final line end adds none: "a\n\nb\n" gives "a", "" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// Puts the raw digest bytes, not hex, into `out`. On failure `out` keeps what it held, so callers
// must look at the result first.
bool Digest(const EVP_MD* type, std::string_view bytes, std::string& out)
{
    MdContext context(EVP_MD_CTX_new());
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!context || EVP_DigestInit_ex(context.get(), type, nullptr) != 1
        || EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1
        || EVP_DigestFinal_ex(context.get(), digest, &size) != 1)
        return false;
    out.assign(reinterpret_cast<const char*>(digest), size);
    return true;
}

// Checks one Ed25519 signature over `message` exactly as given; any hashing beforehand is the
// caller's work. No digest type is named to OpenSSL because Ed25519 does its own hashing.
bool VerifyEd25519(const ListKey& key, std::string_view message, std::string_view signature)
{
    PublicKey publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    MdContext context(EVP_MD_CTX_new());
    if (!publicKey || !context
        || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    // Only 1 means a match. Zero and negative values, a mismatch or an error, both come out as
    // false.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
               signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
               message.size())
        == 1;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since the epoch.
std::optional<int64_t> ParseUtcTime(std::string_view text)
{
    // The length and the fixed separators are checked first, so the reads by position below stay
    // inside the text.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    // Accepts digits only, so a sign or a space within a number is refused, which a library
    // conversion might let through.
    auto number = [&](size_t at, size_t length, int& out) {
        out = 0;
        for (size_t i = at; i < at + length; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    std::tm time {};
    int year, month, day, hour, minute, second;
    // A second of 60 still passes here; the comparison after the conversion is what turns it away.
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour)
        || !number(14, 2, minute) || !number(17, 2, second) || month < 1 || month > 12 || day < 1
        || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    // std::tm counts years from 1900 and months from 0, so January 2025 becomes 125 and 0.
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    // Only a time that exists, from the epoch on: not 31 February, not a second 60 (which
    // would be read as the next day or minute), and read back to the same text.
    if (year < 1970)
        return std::nullopt;
    // timegm reads the fields as UTC whatever the local time zone, and carries impossible dates
    // over: 31 February 2025 becomes 3 March, which the comparison below then notices.
    std::time_t seconds = ::timegm(&time);
    std::tm back {};
    if (!::gmtime_r(&seconds, &back) || back.tm_year != time.tm_year || back.tm_mon != month - 1
        || back.tm_mday != day || back.tm_hour != hour || back.tm_min != minute
        || back.tm_sec != second)
        return std::nullopt;
    return static_cast<int64_t>(seconds);
}

// The reverse of ParseUtcTime, giving the same 20-character form; used for messages and traces.
std::string UtcText(int64_t seconds)
{
    std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts {};
    ::gmtime_r(&time, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// The fields of a trusted comment; the reason when one is missing or malformed.
std::variant<SignedListInfo, std::string> ParseTrustedComment(std::string_view comment)
{
    // Reads fields of the form name:value, separated by spaces and in any order, such as
    // "list_version:7 file:Version.txt". Unknown names are skipped, and when a name is repeated
    // the last value stands.
    SignedListInfo info;
    bool haveVersion = false, haveExpiry = false, haveFile = false;
    while (!comment.empty()) {
        size_t space = comment.find(' ');
        std::string_view field = comment.substr(0, space);
        comment.remove_prefix(space == std::string_view::npos ? comment.size() : space + 1);
        // Only the first colon divides name from value, so the colons inside an expires time stay
        // in the value. A word without a colon, or the empty one between two spaces, is passed
        // over.
        size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = field.substr(0, colon), value = field.substr(colon + 1);
        if (name == "list_version") {
            // Eighteen digits always fit in 64 bits, so stoull cannot throw. The limit is also
            // below the 19 digits ParseCount takes, so an accepted version can be read back from
            // the record.
            if (value.empty() || value.size() > 18
                || !std::all_of(
                    value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
                return std::string("the trusted comment's list_version is not a number");
            info.listVersion = std::stoull(std::string(value));
            haveVersion = true;
        } else if (name == "expires") {
            std::optional<int64_t> expires = ParseUtcTime(value);
            if (!expires)
                return std::string("the trusted comment's expires is not YYYY-MM-DDTHH:MM:SSZ");
            info.expires = *expires;
            haveExpiry = true;
        } else if (name == "file") {
            info.file = std::string(value);
            haveFile = true;
        } else if (name == "channel") {
            // The channel may be left out, in which case info.channel keeps its initial value, but
            // a field that is present must not be empty.
            if (value.empty())
                return std::string("the trusted comment's channel is empty");
            info.channel = std::string(value);
        }
    }
    if (!haveVersion || !haveExpiry || !haveFile)
        return std::string("the trusted comment lacks list_version, expires or file");
    return info;
}

// The two parts are joined as they are, so a separator between them has to come from zipPath
// itself.
std::string ListPath(const config::internal_Update& settings, const char* name)
{
    return platform::NormalizeSeparators(settings.zipPath.ToUtf8() + name);
}

} // namespace

// Takes one or more keys, skipping empty and "untrusted comment:" lines. A single malformed line
// rejects the whole text, and a text without keys gives nothing, so a returned vector is never
// empty.
std::optional<std::vector<ListKey>> ParsePublicKeys(std::string_view text)
{
    std::vector<ListKey> keys;
    for (std::string_view line : Lines(text)) {
        if (line.empty() || line.rfind("untrusted comment:", 0) == 0)
            continue;
        std::optional<std::string> bytes = DecodeBase64(line);
        // A key is 42 bytes: the 2-byte mark "Ed", an 8-byte id and the 32-byte Ed25519 key. The
        // exact size also keeps the two copies below within the decoded bytes.
        if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
            return std::nullopt;
        ListKey key;
        std::memcpy(key.id.data(), bytes->data() + 2, 8);
        std::memcpy(key.key.data(), bytes->data() + 10, 32);
        keys.push_back(key);
    }
    if (keys.empty())
        return std::nullopt;
    return keys;
}

std::optional<int64_t> ParseUtcTimeText(std::string_view text)
{
    return ParseUtcTime(text);
}

// Writes the id's bytes from last to first as upper-case hex: 01 02 03 04 05 06 07 08 becomes
// "0807060504030201". The record stores ids in this form and IsKeyIdText expects it, so changing
// it would make existing records unreadable.
std::string KeyIdText(const KeyId& id)
{
    std::string text;
    char hex[3];
    // The test comes before the decrement, so the body sees the last index down to 0 and the
    // unsigned counter is never used after wrapping.
    for (size_t i = id.size(); i-- > 0;) {
        std::snprintf(hex, sizeof hex, "%02X", id[i]);
        text += hex;
    }
    return text;
}

namespace {

// The signature checked, its failure typed: an unknown key, or anything else wrong with it.
std::variant<SignedListInfo, std::pair<ListRefusal, std::string>> Verify(
    std::string_view bytes, std::string_view signature, const std::vector<ListKey>& keys)
{
    // Every failure in this function except an unknown key is reported as Tampered through this
    // helper.
    auto tampered = [](std::string reason) {
        return std::pair<ListRefusal, std::string>(ListRefusal::Tampered, std::move(reason));
    };
    // Empty lines at the end are dropped before counting, so extra line ends do not spoil the
    // exact count of four.
    std::vector<std::string_view> lines = Lines(signature);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    constexpr std::string_view kTrusted = "trusted comment: ";
    // The four lines are an untrusted comment, the list's signature, the trusted comment, and a
    // signature that covers the trusted comment.
    if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0
        || lines[2].rfind(kTrusted, 0) != 0)
        return tampered("the signature file is not in the minisign format");
    std::optional<std::string> body = DecodeBase64(lines[1]);
    std::optional<std::string> global = DecodeBase64(lines[3]);
    // The first blob is 74 bytes: a 2-byte kind, an 8-byte key id and a 64-byte signature. The
    // second is a bare 64-byte signature.
    if (!body || body->size() != 74 || !global || global->size() != 64)
        return tampered("the signature file is not in the minisign format");
    // "ED" marks a signature over the BLAKE2b-512 hash of the file, the only kind checked below.
    // It differs only in case from the "Ed" that begins a public key.
    if (body->compare(0, 2, "ED") != 0)
        return tampered("the signature is not of the pre-hashed kind (ED)");
    KeyId id;
    std::memcpy(id.data(), body->data() + 2, 8);
    // The id merely selects which of the game's keys to try. The signature still has to verify
    // with that key, so a matching id alone proves nothing.
    auto key = std::find_if(keys.begin(), keys.end(), [&](const ListKey& k) { return k.id == id; });
    if (key == keys.end())
        return std::pair<ListRefusal, std::string>(
            ListRefusal::OtherKey, "the list is signed by an unknown key " + KeyIdText(id));
    // This view points into `body`, which must stay alive and unchanged until both checks are
    // done.
    std::string_view listSignature = std::string_view(*body).substr(10, 64);
    std::string hash;
    if (!Digest(EVP_blake2b512(), bytes, hash) || !VerifyEd25519(*key, hash, listSignature))
        return tampered("the signature does not match the list's bytes");
    std::string_view comment = lines[2].substr(kTrusted.size());
    // The second signature covers the first signature followed by the comment text without its
    // prefix. That ties the comment to this list, so a comment from another signed list cannot be
    // put in its place.
    std::string signedComment = std::string(listSignature) + std::string(comment);
    if (!VerifyEd25519(*key, signedComment, *global))
        return tampered("the signature of the trusted comment does not match");
    // The comment is parsed only after its signature has matched, so version, expiry, file and
    // channel come from signed text.
    std::variant<SignedListInfo, std::string> parsed = ParseTrustedComment(comment);
    if (auto* reason = std::get_if<std::string>(&parsed))
        return tampered(*reason);
    SignedListInfo info = std::get<SignedListInfo>(parsed);
    info.keyId = id;
    return info;
}

} // namespace

// Keeps only the reason and drops the kind of refusal. It checks signatures and format alone; file
// name, channel, rollback and expiry are judged in JudgeSignedList.
std::variant<SignedListInfo, std::string> VerifyListSignature(
    std::string_view bytes, std::string_view signature, const std::vector<ListKey>& keys)
{
    auto verdict = Verify(bytes, signature, keys);
    if (auto* refusal = std::get_if<std::pair<ListRefusal, std::string>>(&verdict))
        return refusal->second;
    return std::get<SignedListInfo>(verdict);
}

// Reads the fields without checking any signature, so the result is only what the file claims. The
// first trusted comment line decides: if it is malformed, later lines are not tried.
std::optional<SignedListInfo> ReadTrustedComment(std::string_view signature)
{
    constexpr std::string_view kTrusted = "trusted comment: ";
    for (std::string_view line : Lines(signature)) {
        if (line.rfind(kTrusted, 0) != 0)
            continue;
        std::variant<SignedListInfo, std::string> parsed
            = ParseTrustedComment(line.substr(kTrusted.size()));
        if (auto* info = std::get_if<SignedListInfo>(&parsed))
            return *info;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string UtcTimeText(int64_t seconds)
{
    return UtcText(seconds);
}

// Uses only its arguments, with the time and the highest version passed in, and touches neither
// files nor the record. The first test that fails decides the refusal, so the order of the tests
// determines what is reported.
ListVerdict JudgeSignedList(std::string_view bytes, const std::optional<std::string>& signature,
    const std::vector<ListKey>& keys, std::string_view channel, uint64_t highestSeen, int64_t now)
{
    ListVerdict verdict;
    verdict.highestSeen = highestSeen;
    // Returns a copy of the verdict as filled so far. A refusal after the signature check
    // therefore still carries the list's info, while an earlier one does not.
    auto refuse = [&](ListRefusal refusal, std::string reason) {
        verdict.refusal = refusal;
        verdict.reason = std::move(reason);
        return verdict;
    };
    if (!signature)
        return refuse(ListRefusal::Unsigned, "Version.txt.minisig is missing");
    auto checked = Verify(bytes, *signature, keys);
    if (auto* refusal = std::get_if<std::pair<ListRefusal, std::string>>(&checked))
        return refuse(refusal->first, refusal->second);
    verdict.info = std::get<SignedListInfo>(checked);
    const SignedListInfo& info = verdict.info;
    // A valid signature is not enough: the same key may have signed other files, and the signed
    // name shows which one was meant.
    if (info.file != "Version.txt")
        return refuse(ListRefusal::Tampered,
            "the signature is for the file \"" + info.file + "\", not Version.txt");
    // Comes before the version test because highestSeen counts for the game's own channel, and
    // versions of different channels cannot be compared.
    if (info.channel != channel)
        return refuse(ListRefusal::OtherChannel,
            "the list is for the channel " + info.channel + ", the game follows "
                + std::string(channel));
    // An equal version passes, so the current list can be checked again and again. With 12 seen
    // before, 12 and 13 are accepted and 11 is a rollback.
    if (info.listVersion < highestSeen)
        return refuse(ListRefusal::Rollback,
            "list version " + std::to_string(info.listVersion) + " is older than "
                + std::to_string(highestSeen) + ", accepted before on the channel " + info.channel
                + " (rollback)");
    // The moment of expiry itself already counts as expired.
    if (now >= info.expires)
        return refuse(ListRefusal::Expired,
            "the list expired at " + UtcText(info.expires) + " and the local clock says "
                + UtcText(now));
    return verdict;
}

// A channel never seen gives 0, which no version is below, so its first list cannot be a rollback.
// The lookup uses find so that asking adds no entry.
uint64_t ListPin::Highest(const std::string& channel) const
{
    auto found = highest.find(channel);
    return found == highest.end() ? 0 : found->second;
}

namespace {

// Lower-case hex is refused, since ids are compared as text with the upper-case output of
// KeyIdText.
bool IsKeyIdText(std::string_view text)
{
    return text.size() == 16 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F');
    });
}

// The largest 19-digit number is still below the 64-bit unsigned limit of about 1.8e19, so stoull
// cannot throw.
std::optional<uint64_t> ParseCount(std::string_view text)
{
    if (text.empty() || text.size() > 19
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoull(std::string(text));
}

// The pin's text; also the record of older launchers ("KEYID N" per key: those keys, and the
// highest N for the live channel). Nothing when it is damaged.
std::optional<ListPin> ParsePin(std::string_view text)
{
    ListPin pin;
    for (std::string_view line : Lines(text)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string_view> words;
        // Splits the line at spaces; runs of spaces produce no empty words.
        for (size_t at = 0; at < line.size();) {
            size_t space = line.find(' ', at);
            if (space != at)
                words.push_back(line.substr(
                    at, space == std::string_view::npos ? line.size() - at : space - at));
            at = space == std::string_view::npos ? line.size() : space + 1;
        }
        if (words.empty())
            continue;
        // A "keys" line without ids is valid and leaves the pin without keys; Load and
        // CheckListSignature both allow for that.
        if (words[0] == "keys") {
            for (size_t i = 1; i < words.size(); ++i) {
                if (!IsKeyIdText(words[i]))
                    return std::nullopt;
                pin.keyIds.emplace_back(words[i]);
            }
        } else if (words[0] == "channel" && words.size() == 3) {
            std::optional<uint64_t> count = ParseCount(words[2]);
            if (!count)
                return std::nullopt;
            // Should a channel appear twice, the later line stands; the older form below keeps the
            // larger count instead.
            pin.highest[std::string(words[1])] = *count;
        } else if (words.size() == 2 && IsKeyIdText(words[0])) {
            std::optional<uint64_t> count = ParseCount(words[1]);
            if (!count)
                return std::nullopt;
            pin.keyIds.emplace_back(words[0]);
            // Indexing creates the live entry as 0 when it is not there yet. Two old lines with
            // the counts 5 and 9 leave live at 9 and both keys pinned.
            pin.highest["live"] = std::max(pin.highest["live"], *count);
        } else {
            // Any line of another form makes the whole record damaged, so a new kind of line would
            // make launchers with this parser refuse the record.
            return std::nullopt;
        }
    }
    // Sorted and without duplicates, the ids have the same form as the result of KeyIds, so two
    // sets can be compared with a plain ==.
    std::sort(pin.keyIds.begin(), pin.keyIds.end());
    pin.keyIds.erase(std::unique(pin.keyIds.begin(), pin.keyIds.end()), pin.keyIds.end());
    return pin;
}

// Writes what ParsePin reads back; the two must change together. The first line is skipped there
// because of its '#'.
std::string PinText(const ListPin& pin)
{
    std::string text = "# clientupdate: the keys this game trusts and the highest signed list "
                       "accepted per channel\nkeys";
    for (const std::string& id : pin.keyIds)
        text += " " + id;
    text += "\n";
    // The line is split at spaces when read back, so a channel name must not contain any. A name
    // taken from a trusted comment cannot, as the comment's fields are split at spaces too.
    for (const auto& [channel, highest] : pin.highest)
        text += "channel " + channel + " " + std::to_string(highest) + "\n";
    return text;
}

// One copy: absent, read (into `pin`), or unreadable (not a regular file, no access, damaged).
enum class CopyState { Absent, Read, Unreadable };

// An empty path means the store has no such copy and counts as Absent. Absent and Unreadable are
// kept apart because Load restores the one and refuses on the other. `pin` changes only when the
// result is Read.
CopyState ReadCopy(const std::string& path, ListPin& pin)
{
    if (path.empty())
        return CopyState::Absent;
    platform::ReadFailure failure = platform::ReadFailure::None;
    std::optional<std::string> text = platform::ReadRegularFile(path, 65536, &failure);
    if (!text)
        return failure == platform::ReadFailure::Missing ? CopyState::Absent
                                                         : CopyState::Unreadable;
    std::optional<ListPin> parsed = ParsePin(*text);
    if (!parsed)
        return CopyState::Unreadable;
    pin = std::move(*parsed);
    return CopyState::Read;
}

// An empty path counts as success, so a store without a state copy can still report a complete
// save.
bool WriteCopy(const std::string& path, const ListPin& pin)
{
    if (path.empty())
        return true;
    std::error_code error;
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // Only a folder that was not there gets mode 0700; an existing one keeps its mode. The error
    // code keeps a failed creation from throwing, and the result then comes from the write below.
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        ::chmod(folder.c_str(), 0700);
    }
    return platform::WriteFileAtomically(path, PinText(pin));
}

// The ids of `keys`, sorted, as the pin keeps them.
std::vector<std::string> KeyIds(const std::vector<ListKey>& keys)
{
    std::vector<std::string> ids;
    for (const ListKey& key : keys)
        ids.push_back(KeyIdText(key.id));
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

} // namespace

ListPinStore::ListPinStore(std::string gameCopy, std::string stateCopy)
    : m_gameCopy(std::move(gameCopy))
    , m_stateCopy(std::move(stateCopy))
{
}

ListPinStore ListPinStore::ForCurrentGame()
{
    std::string state;
    // Only absolute paths are accepted. A relative or unset XDG_STATE_HOME falls back to HOME, and
    // without either there is no state copy.
    if (const char* home = std::getenv("XDG_STATE_HOME"); home && *home == '/')
        state = home;
    else if (const char* user = std::getenv("HOME"); user && *user == '/')
        state = std::string(user) + "/.local/state";
    std::string folder = platform::CurrentFolder();
    std::string hash;
    std::string hex;
    // Each game folder gets its own record, named after the first 8 bytes of its path's SHA-256 as
    // 16 hex digits. A moved game finds no state copy under its new path, and Load then restores
    // one from the game copy.
    if (!state.empty() && Digest(EVP_sha256(), folder, hash)) {
        char digit[3];
        for (size_t i = 0; i < 8; ++i) {
            // Without the cast a byte above 0x7F could be sign-extended and print as "ff" instead
            // of its own two digits.
            std::snprintf(digit, sizeof digit, "%02x", static_cast<unsigned char>(hash[i]));
            hex += digit;
        }
        state += "/clientupdate/lists-" + hex;
    } else {
        // Clears the path also when only the hash failed, so that the bare state folder is never
        // used as the record's file.
        state.clear();
    }
    return ListPinStore(kListVersionsFile, state);
}

// Merges the two copies into `pin` and brings them back in step where they differ. `pin` is left
// untouched unless the result is Pinned.
ListPinStore::State ListPinStore::Load(ListPin& pin)
{
    ListPin game, state;
    CopyState inGame = ReadCopy(m_gameCopy, game);
    CopyState inState = ReadCopy(m_stateCopy, state);
    // One unreadable copy is enough, even when the other reads well: a damaged record is not
    // quietly replaced the way an absent one is.
    if (inGame == CopyState::Unreadable || inState == CopyState::Unreadable)
        return State::Unreadable;
    if (inGame == CopyState::Absent && inState == CopyState::Absent)
        return State::Absent;
    if (inGame == CopyState::Read && inState == CopyState::Read) {
        // The state copy lies outside the game folder: its keys stand where the two differ.
        pin = state;
        // The higher count wins for each channel, so setting back one copy does not lower the
        // limit: 12 in the game and 9 in the state copy give 12.
        for (const auto& [channel, highest] : game.highest)
            pin.highest[channel] = std::max(pin.highest[channel], highest);
        // A state copy that names no keys has nothing to hold against the game's, so the game
        // copy's keys are used.
        if (pin.keyIds.empty())
            pin.keyIds = game.keyIds;
        if (game.keyIds != pin.keyIds || game.highest != pin.highest
            || state.highest != pin.highest)
            Save(pin);
        return State::Pinned;
    }
    // Exactly one copy was read here and the other is absent. A store with no state path also
    // comes this way whenever its game copy is read.
    pin = inGame == CopyState::Read ? game : state;
    DebugTrace("Version.txt: the record of accepted lists %s is gone; restored from %s",
        (inGame == CopyState::Read ? m_stateCopy : m_gameCopy).c_str(),
        (inGame == CopyState::Read ? m_gameCopy : m_stateCopy).c_str());
    Save(pin);
    return State::Pinned;
}

// Both writes are made before the results are combined, so a failure of the first does not keep
// the second from being tried.
bool ListPinStore::Save(const ListPin& pin)
{
    bool game = WriteCopy(m_gameCopy, pin);
    bool state = WriteCopy(m_stateCopy, pin);
    return game && state;
}

namespace {

// The game's trusted keys: the compiled-in key alone where there is one, else Version.pub in
// the game folder. Nothing (with `unusable` false) when the game has none; `unusable` when the
// key file exists but cannot be read or holds no key.
std::optional<std::vector<ListKey>> GameKeys(bool& unusable, std::string& source)
{
    unusable = false;
    // A built-in key settles the matter: when it does not parse, the keys are unusable and the key
    // file is not tried in its place. `source` is set on each path because callers name it in
    // their messages.
    if (std::string compiled = platform::ListPublicKey(); !compiled.empty()) {
        source = "the built-in key";
        std::optional<std::vector<ListKey>> keys = ParsePublicKeys(compiled);
        unusable = !keys;
        return keys;
    }
    source = kGameKeyFile;
    platform::ReadFailure failure = platform::ReadFailure::None;
    std::optional<std::string> text
        = platform::ReadRegularFile(kGameKeyFile, kSignatureFileLimit, &failure);
    if (!text) {
        // A missing file means the game has no key, whereas any other read failure means there is
        // one that cannot be used. CheckListSignature treats the two differently.
        unusable = failure != platform::ReadFailure::Missing;
        return std::nullopt;
    }
    std::optional<std::vector<ListKey>> keys = ParsePublicKeys(*text);
    unusable = !keys;
    return keys;
}

// [Update] Channel of LumoDev.ini; live by default.
std::string GameChannel(config::internal_Update& settings)
{
    settings.devStore.SelectSection(u"Update");
    std::string channel = settings.devStore.GetText(u"Channel").ToUtf8();
    return channel.empty() ? std::string("live") : channel;
}

} // namespace

// Loads the keys and the record, compares them, judges the list bytes in memory, and only then
// updates the record and sets listSigned.
ListCheck CheckListSignature(config::internal_Update& settings)
{
    // Cleared first, so that each refusal, and the return for a game without a key, leaves it
    // false even after an earlier successful check.
    settings.listSigned = false;
    ListCheck result;
    auto refuse = [&](ListRefusal refusal, std::string reason) {
        result.usable = false;
        result.verdict.refusal = refusal;
        result.verdict.reason = std::move(reason);
        DebugTrace("Version.txt: %s; the list is refused", result.verdict.reason.c_str());
        return result;
    };
    std::string downloadKey = ListPath(settings, "Version.pub");
    // The presence of this file is only traced. A key that arrives beside the list it should vouch
    // for proves nothing, so keys come from GameKeys alone.
    if (platform::FileExists(downloadKey))
        DebugTrace("Version.txt: %s is never trusted (the game's key is %s in the game folder)",
            downloadKey.c_str(), kGameKeyFile);
    bool unusable = false;
    std::string source;
    std::optional<std::vector<ListKey>> keys = GameKeys(unusable, source);
    ListPinStore store = ListPinStore::ForCurrentGame();
    ListPin pin;
    ListPinStore::State pinned = store.Load(pin);
    // Tested before the keys, so an unreadable record refuses the list even for a game that has no
    // key.
    if (pinned == ListPinStore::State::Unreadable)
        return refuse(ListRefusal::RecordUnreadable,
            "the record of accepted lists (" + store.GameCopy() + " or " + store.StateCopy()
                + ") is not a readable file");
    if (unusable)
        return refuse(ListRefusal::KeyChanged, source + " holds no usable public key");
    if (!keys) {
        // Having no key is acceptable only while nothing is pinned. Otherwise deleting the key
        // file would be enough to switch the signature check off.
        if (pinned == ListPinStore::State::Pinned)
            return refuse(ListRefusal::KeyChanged,
                "the game accepted signed lists before, and its key file " + source + " is gone");
        return result; // the game does not sign its list
    }
    std::vector<std::string> ids = KeyIds(*keys);
    // The whole sets must be equal, so adding or dropping one key counts as a change until
    // RepinListKeys records it. A pin without keys accepts the present ones.
    if (pinned == ListPinStore::State::Pinned && !pin.keyIds.empty() && pin.keyIds != ids)
        return refuse(ListRefusal::KeyChanged,
            "the keys of " + source + " are not the ones this game accepted lists from");
    std::string channel = GameChannel(settings);
    std::string signaturePath = ListPath(settings, "Version.txt.minisig");
    platform::ReadFailure failure = platform::ReadFailure::None;
    std::optional<std::string> signature
        = platform::ReadRegularFile(signaturePath, kSignatureFileLimit, &failure);
    // A missing signature goes on to JudgeSignedList, which reports it as Unsigned; one that
    // exists but cannot be read, or is over the size limit, is refused here.
    if (!signature && failure != platform::ReadFailure::Missing)
        return refuse(ListRefusal::Tampered,
            "the signature " + signaturePath + " is not a small readable file");
    uint64_t highest = pinned == ListPinStore::State::Pinned ? pin.Highest(channel) : 0;
    result.verdict = JudgeSignedList(settings.versionTxtBytes, signature, *keys, channel, highest,
        static_cast<int64_t>(std::time(nullptr)));
    if (result.verdict.refusal != ListRefusal::None)
        return refuse(result.verdict.refusal, result.verdict.reason);
    const SignedListInfo& info = result.verdict.info;
    // Reached only for an accepted list, so a refused one never raises the count. The first
    // accepted list pins the keys, and the counts of other channels stay as loaded.
    pin.keyIds = ids;
    pin.highest[channel] = std::max(highest, info.listVersion);
    if (!store.Save(pin))
        DebugTrace("Version.txt: the accepted list version cannot be recorded in %s and %s",
            store.GameCopy().c_str(), store.StateCopy().c_str());
    DebugTrace("Version.txt: signed by key %s, list version %llu, channel %s, expires %s",
        KeyIdText(info.keyId).c_str(), static_cast<unsigned long long>(info.listVersion),
        info.channel.c_str(), UtcText(info.expires).c_str());
    settings.listSigned = true;
    return result;
}

// Replaces the pinned key ids with those of the present key source and keeps the counts per
// channel. Call it only after installing a patch of an accepted signed list, because it takes the
// present keys without comparing them to the old ones.
void RepinListKeys()
{
    bool unusable = false;
    std::string source;
    std::optional<std::vector<ListKey>> keys = GameKeys(unusable, source);
    ListPinStore store = ListPinStore::ForCurrentGame();
    ListPin pin;
    // Without usable keys or an existing pin nothing is written; the first pin is made by
    // CheckListSignature alone.
    if (!keys || store.Load(pin) != ListPinStore::State::Pinned)
        return;
    std::vector<std::string> ids = KeyIds(*keys);
    if (ids == pin.keyIds)
        return;
    pin.keyIds = ids;
    if (store.Save(pin))
        DebugTrace("Version.txt: the game's keys are now those of %s (installed by a patch of a "
                   "signed list)",
            source.c_str());
}

// Returns 64 lower-case hex digits, or an empty string when the file cannot be opened or read or
// OpenSSL fails. An empty file still has a digest, so an empty result always means failure.
std::string FileSha256(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    MdContext context(EVP_MD_CTX_new());
    if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<char> buffer(1 << 16);
    // The last, short read sets the stream's end and fail states but still delivers bytes, so
    // gcount is what counts. A file of 100000 bytes is hashed as 65536 and then 34464.
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (file.gcount() > 0
            && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(file.gcount()))
                != 1)
            return {};
    }
    // The loop ends on a read error as well as at the end of the file; this test keeps the digest
    // of a partly read file from being returned.
    if (file.bad())
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1)
        return {};
    std::string text;
    char hex[3];
    for (unsigned int i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

// Asks for 64 digits, the length of a SHA-256 in hex and of what FileSha256 returns.
bool ReadSha256(const std::u16string& text, std::string& digest)
{
    return ReadHexDigest(text, 64, digest);
}

} // namespace update
