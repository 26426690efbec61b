// The status file of the P2P downloader.
#include "P2PContract.h"

#include "base/DebugTrace.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace update {

namespace {

// A status file is three short lines; anything larger is not one.
constexpr size_t kMaxStatusFile = 4096;

std::optional<int32_t> ParseInteger(const std::string& line)
{
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(line.c_str(), &end, 10);
    if (end == line.c_str())
        return 0; // no digits: 0, as the C conversion gives
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

std::optional<double> ParseNumber(const std::string& line)
{
    char* end = nullptr;
    double value = std::strtod(line.c_str(), &end);
    if (end == line.c_str())
        return 0.0;
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

P2PStatusRead ParseP2PStatus(const std::string& text)
{
    P2PStatusRead read;
    std::istringstream lines(text);
    int index = 0;
    for (std::string line; index < 3 && std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        if (index == 0)
            read.downloadedAmount = ParseInteger(line);
        else if (index == 1)
            read.speed = ParseNumber(line);
        else
            read.status = ParseInteger(line);
        ++index;
    }
    return read;
}

std::optional<P2PStatusRead> ReadP2PStatusFile()
{
    std::optional<std::string> text = platform::ReadRegularFile(kP2PStatusFile, kMaxStatusFile);
    if (!text)
        return std::nullopt;
    return ParseP2PStatus(*text);
}

bool ResetP2PStatusFile()
{
    if (platform::WriteFileAtomically(kP2PStatusFile, "\n\n\n"))
        return true;
    DebugTrace("Unable to reset the P2P status file %s", kP2PStatusFile);
    return false;
}

std::string FormatP2PStatus(int64_t amount, double speed, int32_t status)
{
    char buffer[128];
    std::snprintf(
        buffer, sizeof buffer, "%lld\n%.2f\n%d\n", static_cast<long long>(amount), speed, status);
    return buffer;
}

} // namespace update
