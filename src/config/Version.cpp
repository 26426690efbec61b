// Version texts.
#include "Version.h"

#include <algorithm>
#include <climits>

namespace config {

int32_t DecimalValue(const std::u16string& part)
{
    size_t at = 0;
    while (at < part.size() && (part[at] == u' ' || part[at] == u'\t'))
        ++at;
    bool negative = at < part.size() && part[at] == u'-';
    if (at < part.size() && (part[at] == u'-' || part[at] == u'+'))
        ++at;
    int64_t value = 0;
    // The limit is applied at every digit, so the 64-bit value cannot overflow: "99999999999"
    // stays at 2147483647, and with a minus sign gives -2147483647.
    for (; at < part.size() && part[at] >= u'0' && part[at] <= u'9'; ++at)
        value = std::min<int64_t>(value * 10 + (part[at] - u'0'), INT32_MAX);
    return static_cast<int32_t>(negative ? -value : value);
}

VersionNumber ParseVersion(const std::u16string& text)
{
    VersionNumber version;
    size_t index = 0;
    size_t at = 0;
    while (at < text.size() && index < 5) {
        size_t end = text.find(u'.', at);
        if (end == std::u16string::npos)
            end = text.size();
        // An empty part does not use up a place: "2..5.7.3.xx" gives the parts 2, 5, 7, 3 and the
        // region "xx", and "2.5" leaves the last two at their defaults 1 and 0.
        if (end > at) {
            std::u16string part = text.substr(at, end - at);
            if (index < 4)
                version.parts[index] = DecimalValue(part);
            else
                version.region = part;
            ++index;
        }
        at = end + 1;
    }
    return version;
}

} // namespace config
