// Start-up texts with built-in defaults.
#include "LocalizedText.h"

namespace config {

InternedString GetBootText(const char16_t* key, const char16_t* defaultText)
{
    if (!g_settings)
        return InternedString(defaultText);
    g_settings->stringStore.SelectSection(u"BOOT");
    return g_settings->stringStore.GetString(key, defaultText);
}

} // namespace config
