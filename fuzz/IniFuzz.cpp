// Fuzzes the INI loader: arbitrary bytes are loaded, read back and written out again, and what
// was written must load back to the same sections, keys and values.
#include "config/IniFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

bool SameDocument(const config::IniFile& a, const config::IniFile& b)
{
    if (a.Sections() != b.Sections())
        return false;
    for (const std::u16string& section : a.Sections())
        if (a.Entries(section) != b.Entries(section))
            return false;
    return true;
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
    config::IniFile again;
    if (utf8)
        again.SetUtf8Mode();
    again.LoadFromMemory(text.data(), text.size());
    if (!SameDocument(ini, again))
        std::abort();
    return 0;
}
