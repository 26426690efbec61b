// libFuzzer harness for region blocks (the .rgn cache files): parse, then write and parse
// again, which must give the same region.
#include "platform/Region.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::unique_ptr<platform::Region> region = platform::Region::ExtCreateRegion(data, size);
    if (!region)
        return 0;
    std::vector<uint8_t> written = region->GetRegionData();
    std::unique_ptr<platform::Region> again
        = platform::Region::ExtCreateRegion(written.data(), written.size());
    if (!again || !(*again == *region))
        std::abort();
    return 0;
}
