// The environment settings of our programs (CLIENTUPDATE_*). Each is listed once, in
// Environment.cpp, with what it does and how its value is read, and read only through here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace env {

enum class Setting {
    HandOverCode,
    ArchivePassword,
    UpdatePassword,
    Display,
    NoSharedMemory,
    ScreenSize,
    Scale,
    WebHelper,
    Preview,
    Trace,
    AnsiCharset,
    ScriptBudget,
    Binary,
    UpdateGolden,
};

enum class Kind {
    Flag, // on for 1, true, yes or on (any case); off when unset, empty or anything else
    Text, // the value; unset and empty are the same
    Number, // a whole number above 0; anything else is the same as unset
};

struct SettingInfo {
    Setting setting;
    const char* name;
    Kind kind;
    const char* meaning;
};

// Every setting, in the order of the enumeration.
const std::vector<SettingInfo>& Settings();
const SettingInfo& Info(Setting setting);

bool Flag(Setting setting);
std::optional<std::string> Text(Setting setting);
std::optional<int64_t> Number(Setting setting);

// The rules themselves, for a value already read.
bool ParseFlag(const char* value);
std::optional<int64_t> ParseNumber(const char* value);

} // namespace env
