// Fuzzes the INI loader: arbitrary bytes are loaded, read back and written out again.
#include "config/IniFile.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    config::IniFile ini;
    if (size > 0 && (data[0] & 1))
        ini.SetUtf8Mode();
    ini.LoadFromMemory(reinterpret_cast<const char*>(data), size);
    ini.SelectSection(u"BOOT");
    ini.GetString(u"key", u"default");
    ini.GetInt(u"number", 7);
    ini.SetString(u"value", u"written");
    std::string text = ini.SaveToText();
    // What was written must load again.
    config::IniFile again;
    again.LoadFromMemory(text.data(), text.size());
    return 0;
}
