/*
 * Checks how switches and numbers given as text are read, that the table of settings agrees with
 * its enum, and that lookups see the live process environment. The parsing tests work on plain
 * strings and touch no variable. The last test sets real variables and unsets them again, so that
 * tests run later in the same process do not see them.
 */
#include "base/Environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

namespace {

TEST(Environment, FlagsAreOnOnlyForTheWordsThatSaySo)
{
    struct Case {
        const char* value;
        bool on;
    };
    for (const Case& c : { Case { "1", true }, { "true", true }, { "YES", true }, { "On", true },
             { nullptr, false }, { "", false }, { "0", false }, { "false", false }, { "no", false },
             { "off", false }, { "2", false } })
        EXPECT_EQ(env::ParseFlag(c.value), c.on) << (c.value ? c.value : "(unset)");
}

TEST(Environment, NumbersAreWholeAndAboveZero)
{
    EXPECT_EQ(env::ParseNumber("250"), 250);
    for (const char* refused : { "", "0", "-3", "12x", "1.5", "x" })
        EXPECT_FALSE(env::ParseNumber(refused).has_value()) << refused;
    EXPECT_FALSE(env::ParseNumber(nullptr).has_value());
}

TEST(Environment, EachSettingIsListedOnceInOrderWithItsMeaning)
{
    std::set<std::string> names;
    for (size_t i = 0; i < env::Settings().size(); ++i) {
        const env::SettingInfo& info = env::Settings()[i];
        // The enum value doubles as the index into the table, so a new setting has to take the
        // same place in both.
        EXPECT_EQ(static_cast<size_t>(info.setting), i);
        // Starting at 0, rfind can match only at the front, which makes this a prefix check.
        EXPECT_EQ(std::string(info.name).rfind("CLIENTUPDATE_", 0), 0u) << info.name;
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        EXPECT_GT(std::string(info.meaning).size(), 10u) << info.name;
    }
}

TEST(Environment, ReadsTheProcessEnvironment)
{
    ::setenv("CLIENTUPDATE_NO_SHM", "0", 1);
    EXPECT_FALSE(env::Flag(env::Setting::NoSharedMemory)) << "0 means off";
    ::setenv("CLIENTUPDATE_NO_SHM", "1", 1);
    EXPECT_TRUE(env::Flag(env::Setting::NoSharedMemory));
    ::unsetenv("CLIENTUPDATE_NO_SHM");
    ::setenv("CLIENTUPDATE_WEB_HELPER", "", 1);
    EXPECT_FALSE(env::Text(env::Setting::WebHelper).has_value()) << "empty is unset";
    ::unsetenv("CLIENTUPDATE_WEB_HELPER");
}

} // namespace
