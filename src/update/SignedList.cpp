// Minisign keys and signatures checked with OpenSSL's EVP (Ed25519, BLAKE2b-512, SHA-256).
#include "SignedList.h"

#include "ListRules.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "config/UpdateSettings.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>

namespace update {

namespace {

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
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                digits[j] = 0;
                ++padding;
                continue;
            }
            if (padding > 0 || (digits[j] = value(c)) < 0)
                return std::nullopt;
        }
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

bool VerifyEd25519(const ListKey& key, std::string_view message, std::string_view signature)
{
    PublicKey publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    MdContext context(EVP_MD_CTX_new());
    if (!publicKey || !context
        || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
               signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
               message.size())
        == 1;
}

// "YYYY-MM-DDTHH:MM:SSZ" as seconds since the epoch.
std::optional<int64_t> ParseUtcTime(std::string_view text)
{
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':'
        || text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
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
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour)
        || !number(14, 2, minute) || !number(17, 2, second) || month < 1 || month > 12 || day < 1
        || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return static_cast<int64_t>(::timegm(&time));
}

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
    SignedListInfo info;
    bool haveVersion = false, haveExpiry = false, haveFile = false;
    while (!comment.empty()) {
        size_t space = comment.find(' ');
        std::string_view field = comment.substr(0, space);
        comment.remove_prefix(space == std::string_view::npos ? comment.size() : space + 1);
        size_t colon = field.find(':');
        if (colon == std::string_view::npos)
            continue;
        std::string_view name = field.substr(0, colon), value = field.substr(colon + 1);
        if (name == "list_version") {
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
        }
    }
    if (!haveVersion || !haveExpiry || !haveFile)
        return std::string("the trusted comment lacks list_version, expires or file");
    return info;
}

std::string ListPath(const config::internal_Update& settings, const char* name)
{
    return platform::NormalizeSeparators(settings.zipPath.ToUtf8() + name);
}

} // namespace

std::optional<std::vector<ListKey>> ParsePublicKeys(std::string_view text)
{
    std::vector<ListKey> keys;
    for (std::string_view line : Lines(text)) {
        if (line.empty() || line.rfind("untrusted comment:", 0) == 0)
            continue;
        std::optional<std::string> bytes = DecodeBase64(line);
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

std::string KeyIdText(const KeyId& id)
{
    std::string text;
    char hex[3];
    for (size_t i = id.size(); i-- > 0;) {
        std::snprintf(hex, sizeof hex, "%02X", id[i]);
        text += hex;
    }
    return text;
}

std::variant<SignedListInfo, std::string> VerifyListSignature(
    std::string_view bytes, std::string_view signature, const std::vector<ListKey>& keys)
{
    std::vector<std::string_view> lines = Lines(signature);
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    constexpr std::string_view kTrusted = "trusted comment: ";
    if (lines.size() != 4 || lines[0].rfind("untrusted comment:", 0) != 0
        || lines[2].rfind(kTrusted, 0) != 0)
        return std::string("the signature file is not in the minisign format");
    std::optional<std::string> body = DecodeBase64(lines[1]);
    std::optional<std::string> global = DecodeBase64(lines[3]);
    if (!body || body->size() != 74 || !global || global->size() != 64)
        return std::string("the signature file is not in the minisign format");
    if (body->compare(0, 2, "ED") != 0)
        return std::string("the signature is not of the pre-hashed kind (ED)");
    KeyId id;
    std::memcpy(id.data(), body->data() + 2, 8);
    auto key = std::find_if(keys.begin(), keys.end(), [&](const ListKey& k) { return k.id == id; });
    if (key == keys.end())
        return "the list is signed by an unknown key " + KeyIdText(id);
    std::string_view listSignature = std::string_view(*body).substr(10, 64);
    std::string hash;
    if (!Digest(EVP_blake2b512(), bytes, hash) || !VerifyEd25519(*key, hash, listSignature))
        return std::string("the signature does not match the list's bytes");
    std::string_view comment = lines[2].substr(kTrusted.size());
    std::string signedComment = std::string(listSignature) + std::string(comment);
    if (!VerifyEd25519(*key, signedComment, *global))
        return std::string("the signature of the trusted comment does not match");
    std::variant<SignedListInfo, std::string> parsed = ParseTrustedComment(comment);
    if (auto* info = std::get_if<SignedListInfo>(&parsed))
        info->keyId = id;
    return parsed;
}

ListVersions::ListVersions(std::string path)
    : m_path(std::move(path))
{
    std::optional<std::string> text = platform::ReadRegularFile(m_path, 65536);
    if (!text)
        return;
    for (std::string_view line : Lines(*text)) {
        size_t space = line.find(' ');
        if (space != 16 || line.size() > 40)
            continue;
        std::string_view number = line.substr(space + 1);
        if (number.empty() || !std::all_of(number.begin(), number.end(), [](char c) {
                return c >= '0' && c <= '9';
            }))
            continue;
        m_highest[std::string(line.substr(0, space))] = std::stoull(std::string(number));
    }
}

uint64_t ListVersions::Highest(const KeyId& id) const
{
    auto found = m_highest.find(KeyIdText(id));
    return found == m_highest.end() ? 0 : found->second;
}

bool ListVersions::Accept(const KeyId& id, uint64_t version)
{
    if (version <= Highest(id) && m_highest.count(KeyIdText(id)) != 0)
        return true;
    m_highest[KeyIdText(id)] = version;
    std::string text;
    for (const auto& [key, highest] : m_highest)
        text += key + " " + std::to_string(highest) + "\n";
    return platform::WriteFileAtomically(m_path, text);
}

bool CheckListSignature(config::internal_Update& settings)
{
    settings.listSigned = false;
    std::string keyText = platform::ListPublicKey();
    std::string keyPath = ListPath(settings, "Version.pub");
    platform::ReadFailure failure = platform::ReadFailure::None;
    std::optional<std::string> keyFile
        = platform::ReadRegularFile(keyPath, kSignatureFileLimit, &failure);
    if (!keyFile && failure != platform::ReadFailure::Missing) {
        DebugTrace(
            "Version.txt: the key file %s cannot be read; the list is refused", keyPath.c_str());
        return false;
    }
    if (keyFile)
        keyText += "\n" + *keyFile;
    if (!keyFile && keyText.empty())
        return true; // the game does not sign its list
    std::optional<std::vector<ListKey>> keys = ParsePublicKeys(keyText);
    if (!keys) {
        DebugTrace(
            "Version.txt: %s holds no usable public key; the list is refused", keyPath.c_str());
        return false;
    }
    std::string signaturePath = ListPath(settings, "Version.txt.minisig");
    std::optional<std::string> signature
        = platform::ReadRegularFile(signaturePath, kSignatureFileLimit, &failure);
    if (!signature) {
        DebugTrace("Version.txt: the signature %s is %s; the list is refused",
            signaturePath.c_str(),
            failure == platform::ReadFailure::Missing ? "missing" : "not a small readable file");
        return false;
    }
    std::variant<SignedListInfo, std::string> verdict
        = VerifyListSignature(settings.versionTxtBytes, *signature, *keys);
    if (auto* reason = std::get_if<std::string>(&verdict)) {
        DebugTrace("Version.txt: %s; the list is refused", reason->c_str());
        return false;
    }
    const SignedListInfo& info = std::get<SignedListInfo>(verdict);
    if (info.file != "Version.txt") {
        DebugTrace("Version.txt: the signature is for the file \"%s\"; the list is refused",
            info.file.c_str());
        return false;
    }
    ListVersions versions(kListVersionsFile);
    uint64_t highest = versions.Highest(info.keyId);
    if (info.listVersion < highest) {
        DebugTrace("Version.txt: list version %llu is older than %llu, accepted before from key %s "
                   "(rollback); the list is refused",
            static_cast<unsigned long long>(info.listVersion),
            static_cast<unsigned long long>(highest), KeyIdText(info.keyId).c_str());
        return false;
    }
    int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (now >= info.expires) {
        DebugTrace("Version.txt: the list expired at %s and the local clock says %s; the list is "
                   "refused (the installed version can still be played)",
            UtcText(info.expires).c_str(), UtcText(now).c_str());
        return false;
    }
    if (!versions.Accept(info.keyId, info.listVersion))
        DebugTrace(
            "Version.txt: the accepted list version cannot be recorded in %s", kListVersionsFile);
    DebugTrace("Version.txt: signed by key %s, list version %llu, expires %s",
        KeyIdText(info.keyId).c_str(), static_cast<unsigned long long>(info.listVersion),
        UtcText(info.expires).c_str());
    settings.listSigned = true;
    return true;
}

std::string FileSha256(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    MdContext context(EVP_MD_CTX_new());
    if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return {};
    std::vector<char> buffer(1 << 16);
    while (file) {
        file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (file.gcount() > 0
            && EVP_DigestUpdate(context.get(), buffer.data(), static_cast<size_t>(file.gcount()))
                != 1)
            return {};
    }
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

bool ReadSha256(const std::u16string& text, std::string& digest)
{
    return ReadHexDigest(text, 64, digest);
}

} // namespace update
