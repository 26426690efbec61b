// One update run as the scripts drive it: the version check, the patch download's preparation,
// the MD5 check and the patch program started from the main thread, and the new version.
#pragma once

#include "config/Version.h"

#include <atomic>
#include <string>

namespace config {
struct internal_Update;
}

namespace update {

// CheckVersion's results.
enum class VersionCheck {
    Download = 0,
    Nothing = 1,
    RegionMismatch = -1,
    InstallationNewer = -2,
    ListUnusable = -3, // Version.txt could not be read or names no current version
};

// What is wrong with Version.txt when it gives no current version, as the player is told:
// its path and the reason (missing, too large, UTF-16 without a mark or damaged, ...).
std::u16string VersionListProblem(const config::internal_Update& settings);

// Orders two versions by their four numbers, each as a full integer: <0, 0 or >0.
int CompareVersions(const config::VersionNumber& left, const config::VersionNumber& right);

// Compares the current version (Version.ini) with Version.txt's, with the script calls of the
// check; records the current version in the record.
VersionCheck CheckVersion(config::internal_Update& settings);
// The version check and what follows from it: the preparation and its timer, or WM_UpdateOK.
void RunUpdateCheck(config::internal_Update& settings);
// Reads the current version's patch entry from Version.txt and starts its transfer, over the
// P2P downloader when it is there, else over HTTP. False when the entry is missing or unusable.
bool PreparePatchDownload(config::internal_Update& settings);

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

// The launcher functions behind QZ.CheckFileMD5, QZ.ExecuteFile and QZ.SetNewVersion. A step
// that is still running is not started again (a trace line says so).
void StartMd5Check(config::internal_Update& settings);
void StartPatchProgram(config::internal_Update& settings);
void SetNewVersion(config::internal_Update& settings);

// True while the transfer goes through the P2P downloader.
std::atomic<bool>& P2PMode();

} // namespace update
