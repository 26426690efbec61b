// The rules of the version list's values.
#include "ListRules.h"

#include "base/Charset.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace update {

int CompareVersions(const config::VersionNumber& left, const config::VersionNumber& right)
{
    for (size_t i = 0; i < 4; ++i) {
        if (left.parts[i] != right.parts[i])
            return left.parts[i] < right.parts[i] ? -1 : 1;
    }
    return 0;
}

bool IsPlainFileName(const std::u16string& name)
{
    // The partial file's size record, "<name>.part.size", must fit a file name too.
    if (name.empty() || name == u"." || name == u".."
        || base::ToUtf8(name).size() + kPartialSuffixBytes > kFileNameBytes)
        return false;
    return std::none_of(name.begin(), name.end(),
        [](char16_t c) { return c == u'/' || c == u'\\' || c < 0x20 || c == 0x7F; });
}

bool ReadHexDigest(const std::u16string& text, size_t digits, std::string& digest)
{
    size_t first = text.find_first_not_of(u" \t");
    size_t last = text.find_last_not_of(u" \t");
    digest.clear();
    if (first == std::u16string::npos)
        return true;
    std::u16string trimmed = text.substr(first, last - first + 1);
    if (trimmed.size() != digits)
        return false;
    for (char16_t c : trimmed) {
        if (c > 0x7F || !std::isxdigit(static_cast<int>(c))) {
            digest.clear(); // nothing of a refused value is kept
            return false;
        }
        digest.push_back(static_cast<char>(std::tolower(static_cast<int>(c))));
    }
    return true;
}

bool ReadDigest(const std::u16string& text, std::string& digest)
{
    return ReadHexDigest(text, 32, digest);
}

std::u16string ServerAddress(std::u16string address)
{
    if (address.empty())
        return address;
    if (address.find(u"://") == std::u16string::npos)
        address = u"http://" + address;
    if (address.back() != u'/')
        address.push_back(u'/');
    return address;
}

std::string EncodeUrlPath(const std::u16string& path)
{
    // Path characters of RFC 3986 stay; so does a "%" that already starts an escape.
    static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/";
    auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    std::string bytes = base::ToUtf8(path);
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<unsigned char>(bytes[i]);
        bool escape
            = c == '%' && i + 2 < bytes.size() && isHex(bytes[i + 1]) && isHex(bytes[i + 2]);
        if (std::isalnum(c) || kAllowed.find(static_cast<char>(c)) != std::string_view::npos
            || escape) {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

std::string DecodeUrlPath(std::string_view path)
{
    auto value = [](char c) {
        return c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    };
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '%' && i + 2 < path.size()
            && std::isxdigit(static_cast<unsigned char>(path[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
            out.push_back(static_cast<char>(value(path[i + 1]) * 16 + value(path[i + 2])));
            i += 2;
        } else {
            out.push_back(path[i]);
        }
    }
    return out;
}

} // namespace update
