/*
 * Reads the programs' settings from environment variables through one table that gives each its
 * variable name, kind of value and meaning. Flag, Text and Number find the row through Info,
 * assert that the setting is of their kind, and turn the getenv result into a value, the flag and
 * number rules being in ParseFlag and ParseNumber. The rows must stand in the order of the Setting
 * enumeration, because Info uses the enumeration value as the index. Only the table is kept
 * between calls; the values are read from the environment again each time.
 */
#include "Environment.h"

#include <strings.h>

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace env {

const std::vector<SettingInfo>& Settings()
{
    static const std::vector<SettingInfo> settings = {
        // The build's defaults of these three come from CMake; their values are never traced.
        { Setting::HandOverCode, "CLIENTUPDATE_HANDOVER_CODE", Kind::Text,
            "the four-digit code the game's launcher passes as the first argument" },
        { Setting::ArchivePassword, "CLIENTUPDATE_ARCHIVE_PASSWORD", Kind::Text,
            "the password of the skin archive qzfile.res" },
        { Setting::UpdatePassword, "CLIENTUPDATE_UPDATE_PASSWORD", Kind::Text,
            "the password of the update archive Update.inf" },
        { Setting::Display, "CLIENTUPDATE_DISPLAY", Kind::Text,
            "headless or x11; by default X11 where DISPLAY answers, else headless" },
        { Setting::NoSharedMemory, "CLIENTUPDATE_NO_SHM", Kind::Flag,
            "X11 without the shared-memory extension (remote displays)" },
        { Setting::ScreenSize, "CLIENTUPDATE_SCREEN_SIZE", Kind::Text,
            "WxH, the headless screen (skin previews)" },
        { Setting::Scale, "CLIENTUPDATE_SCALE", Kind::Text,
            "1, 2 or 3: device pixels per skin pixel, before [Display] Scale (tests, "
            "previews); anything else is auto, as for the setting" },
        { Setting::WebHelper, "CLIENTUPDATE_WEB_HELPER", Kind::Text,
            "the web view helper to run instead of the one beside the launcher" },
        { Setting::Preview, "CLIENTUPDATE_PREVIEW", Kind::Text,
            "a PNG file: the launcher draws its first window there and ends (skin previews)" },
        { Setting::Trace, "CLIENTUPDATE_TRACE", Kind::Flag, "trace lines on standard error" },
        { Setting::AnsiCharset, "CLIENTUPDATE_ANSI_CHARSET", Kind::Text,
            "the character set of 8-bit text instead of the locale's" },
        { Setting::ScriptBudget, "CLIENTUPDATE_SCRIPT_BUDGET", Kind::Number,
            "instructions a script call from the launcher may run" },
        { Setting::Binary, "CLIENTUPDATE_BINARY", Kind::Text,
            "the launcher that skinpack preview runs" },
        { Setting::UpdateGolden, "CLIENTUPDATE_UPDATE_GOLDEN", Kind::Flag,
            "tests write their golden pictures instead of comparing with them" },
    };
    return settings;
}

const SettingInfo& Info(Setting setting)
{
    // Setting::Trace has the value 9, for example, so its row must be the tenth. The assertion
    // catches a row out of place, but only in builds that keep assertions.
    const SettingInfo& info = Settings()[static_cast<size_t>(setting)];
    assert(info.setting == setting);
    return info;
}

bool ParseFlag(const char* value)
{
    if (!value)
        return false;
    // The whole value has to match apart from case: "On" is on, while "2" or "1 " with a trailing
    // space is off.
    for (const char* on : { "1", "true", "yes", "on" })
        if (strcasecmp(value, on) == 0)
            return true;
    return false;
}

std::optional<int64_t> ParseNumber(const char* value)
{
    if (!value || !*value)
        return std::nullopt;
    char* end = nullptr;
    // Leading white space and a plus sign are accepted by strtoll, and a value too large for the
    // type comes back as the largest long long.
    long long number = std::strtoll(value, &end, 10);
    // The parse must end at the NUL, so "12x" is refused. "abc" yields 0 and falls to the range
    // test, as do "0" and "-5".
    if (!end || *end != 0 || number <= 0)
        return std::nullopt;
    return number;
}

bool Flag(Setting setting)
{
    assert(Info(setting).kind == Kind::Flag);
    return ParseFlag(std::getenv(Info(setting).name));
}

std::optional<std::string> Text(Setting setting)
{
    assert(Info(setting).kind == Kind::Text);
    const char* value = std::getenv(Info(setting).name);
    if (!value || !*value)
        return std::nullopt;
    // Copied at once, since a later change to the environment may invalidate the pointer from
    // getenv.
    return std::string(value);
}

std::optional<int64_t> Number(Setting setting)
{
    assert(Info(setting).kind == Kind::Number);
    return ParseNumber(std::getenv(Info(setting).name));
}

} // namespace env
