// The rules of the version list's values, as the launcher applies them and the operators'
// tools check them: versions, patch names, digests, server addresses and paths.
#pragma once

#include "config/Version.h"

#include <string>
#include <string_view>

namespace update {

// Orders two versions by their four numbers, each as a full integer: <0, 0 or >0.
int CompareVersions(const config::VersionNumber& left, const config::VersionNumber& right);

// The longest file name the file system takes, and what the partial file's size record adds.
inline constexpr size_t kFileNameBytes = 255;
inline constexpr size_t kPartialSuffixBytes = 10; // ".part.size"

// A DownloadFile value the launcher accepts: a plain file name (no "/", "\", "." or "..", no
// control characters) short enough that "<name>.part.size" is at most 255 bytes.
bool IsPlainFileName(const std::u16string& name);
// A digest of `digits` hexadecimal digits, trimmed and lowercased into `digest`; an empty
// text is an empty digest (none given).
bool ReadHexDigest(const std::u16string& text, size_t digits, std::string& digest);
// An MD5 value the launcher accepts, trimmed and lowercased into `digest`: 32 hexadecimal
// digits, or empty (no check).
bool ReadDigest(const std::u16string& text, std::string& digest);
// A server address as the transfer takes it: "http://" in front when it names no scheme, "/"
// at the end; empty stays empty (no such server).
std::u16string ServerAddress(std::u16string address);

// A path as a URL path: characters a URL may not hold are percent-encoded; "/" stays, and so
// does a "%" that already starts an escape.
std::string EncodeUrlPath(const std::u16string& path);
// The path a static server reads from a URL path: every "%XX" escape decoded. What the
// launcher's request for DownloadPath/DownloadFile finds is
// DecodeUrlPath(EncodeUrlPath(path)), which differs from the name where it holds an escape.
std::string DecodeUrlPath(std::string_view path);

} // namespace update
