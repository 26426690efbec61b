// Fuzzes the INI loader: arbitrary bytes are loaded, read back and written out again, and what
// was written must load back to the same sections, keys and values.
#include "config/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The sections with their entries. The unnamed section is always written first (and as nothing
// when it has no keys), so it is compared first and only with keys.
std::vector<std::pair<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>>>
Content(const config::IniFile& ini)
{
    std::vector<std::pair<std::u16string, std::vector<std::pair<std::u16string, std::u16string>>>>
        content;
    for (const std::u16string& section : ini.Sections()) {
        auto entries = ini.Entries(section);
        if (!section.empty())
            content.emplace_back(section, std::move(entries));
        else if (!entries.empty())
            content.emplace(content.begin(), section, std::move(entries));
    }
    return content;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config::IniFile ini;
    bool utf8 = size > 0 && (data[0] & 1);
    if (utf8)
        ini.SetUtf8Mode();
    ini.LoadFromMemory(reinterpret_cast<const char*>(data), size);
    ini.SelectSection(u"BOOT");
    ini.GetString(u"key", u"default");
    ini.GetInt(u"number", 7);
    ini.SetString(u"value", u"written");
    std::string text = ini.SaveToText();
    // Text that happens to begin like a signature or a byte-order mark reads as one: the
    // format cannot tell, so such documents are not compared.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0 || text.rfind("\xFF\xFE", 0) == 0)
        return 0;
    config::IniFile again;
    if (utf8)
        again.SetUtf8Mode();
    again.LoadFromMemory(text.data(), text.size());
    if (Content(ini) != Content(again))
        std::abort();
    return 0;
}
