// libFuzzer harness for the P2P downloader's status file as the launcher reads it; what the
// downloader writes reads back to the same figures.
#include "update/P2PContract.h"

#include <cmath>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    update::P2PStatusRead read
        = update::ParseP2PStatus(std::string(reinterpret_cast<const char*>(data), size));
    if (read.speed && !std::isfinite(*read.speed))
        std::abort(); // NaN and infinities are no figure
    if (read.downloadedAmount && read.status && read.speed && std::fabs(*read.speed) < 1e12) {
        update::P2PStatusRead again = update::ParseP2PStatus(
            update::FormatP2PStatus(*read.downloadedAmount, *read.speed, *read.status));
        if (again.downloadedAmount != read.downloadedAmount || again.status != read.status
            || !again.speed
            || std::fabs(*again.speed - *read.speed) > 0.005 + 1e-9 * std::fabs(*read.speed))
            std::abort();
    }
    return 0;
}
