// What the launcher and the external P2P downloader rely on between them: the window title,
// the two mutexes, the status file and its codes. The link worker and the tests' stand-in
// downloader share these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace update {

// Top-level windows of the downloader have this in their title; WM_CLOSE ends it.
inline constexpr const char16_t* kP2PWindowTitle = u"Tarnwick P2P Downloader";
// Title characters read when looking for it.
inline constexpr size_t kP2PTitleLimit = 254;
// Held by the downloader while it runs; the launcher only tests for it.
inline constexpr const char* kP2PRunningMutex = "qzP2P_100503_1341L30";
// Held by the launcher while it follows a P2P download.
inline constexpr const char* kP2PLauncherMutex = "qzP2P";
// The downloader's program in the launcher's folder.
inline constexpr const char* kP2PProgram = "qzP2P.exe";
// The status file in the current folder: non-empty lines amount, speed, status.
inline constexpr const char* kP2PStatusFile = ".//qzP2Pinfo.txt";

// Status codes the launcher acts on; any other means "still working".
inline constexpr int32_t kP2PComplete = 4;
inline constexpr int32_t kP2PFailed = 5;
inline constexpr int32_t kP2PSwitchToHttp = 7;

// The values of one read of the status file: those its non-empty lines supply.
struct P2PStatusRead {
    std::optional<int32_t> downloadedAmount;
    std::optional<double> speed;
    std::optional<int32_t> status;
};

// Parses the status text: the first three non-empty lines as a C-style integer (saturated to
// 32 bits), a floating-point number (NaN and infinities count as no figure) and an integer.
P2PStatusRead ParseP2PStatus(const std::string& text);
// Reads the status file in the current folder; nothing when it cannot be read.
std::optional<P2PStatusRead> ReadP2PStatusFile();
// Rewrites the status file as three empty lines; false (with a trace line) when it cannot.
bool ResetP2PStatusFile();
// The text the downloader writes for its figures.
std::string FormatP2PStatus(int64_t amount, double speed, int32_t status);

} // namespace update
