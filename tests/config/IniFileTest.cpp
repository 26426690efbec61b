// The INI store on real files.
#include "config/IniFile.h"

#include "base/Charset.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace {

using config::IniFile;
using testing_support::TempFolder;

std::string Value(const IniFile& ini, const char16_t* key)
{
    return ini.GetText(key).ToUtf8();
}

TEST(IniFile, NamesAreCaseInsensitive)
{
    TempFolder folder;
    folder.Write("a.ini", "[Zone]\r\nSelect=3\r\n[Server]\r\nIp=10.0.0.1\r\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(folder / "a.ini"));
    ini.SelectSection(u"zone");
    EXPECT_EQ(ini.GetInt(u"SELECT"), 3);
    ini.SelectSection(u"SERVER");
    EXPECT_EQ(Value(ini, u"IP"), "10.0.0.1");
}

TEST(IniFile, ReadsWithDefaults)
{
    IniFile ini;
    const char text[] = "[BOOT]\nmixed=12abc\nword=abc\nempty=\nspaced=  -7x\nbig=99999999999\n";
    ASSERT_EQ(ini.LoadFromMemory(text, sizeof text - 1), 0);
    struct IntCase {
        const char16_t* key;
        int32_t withDefault;
        int32_t withoutDefault;
    } ints[] = {
        { u"mixed", 12, 12 },
        { u"word", 0, 0 }, // not empty, so no default
        { u"empty", 55, 0 },
        { u"missing", 55, 0 },
        { u"spaced", -7, -7 },
        { u"big", INT32_MAX, INT32_MAX },
    };
    for (const IntCase& c : ints) {
        EXPECT_EQ(ini.GetInt(c.key, 55), c.withDefault) << base::ToUtf8(c.key);
        EXPECT_EQ(ini.GetInt(c.key), c.withoutDefault) << base::ToUtf8(c.key);
    }
    EXPECT_EQ(ini.GetString(u"empty", u"fallback").ToUtf8(), "fallback");
    EXPECT_EQ(ini.GetString(u"missing").ToUtf8(), "");
    EXPECT_EQ(ini.GetString(u"word", u"fallback").ToUtf8(), "abc");
}

TEST(IniFile, SignatureSelectsUtf8OtherwiseAnsi)
{
    IniFile utf8;
    const char withSignature[] = "\xEF\xBB\xBF[BOOT]\ntitle=caf\xC3\xA9\n";
    ASSERT_EQ(utf8.LoadFromMemory(withSignature, sizeof withSignature - 1), 0);
    EXPECT_EQ(utf8.GetText(u"title").ToU16String(), u"caf\u00e9");

    IniFile ansi;
    const char withoutSignature[] = "[BOOT]\ntitle=caf\xC3\xA9\n";
    ASSERT_EQ(ansi.LoadFromMemory(withoutSignature, sizeof withoutSignature - 1), 0);
    EXPECT_EQ(ansi.GetText(u"title").ToU16String(), u"caf\u00c3\u00a9"); // CP1252 reading

    IniFile bad;
    const char invalid[] = "\xEF\xBB\xBF[BOOT]\nkey=\xC3\n";
    EXPECT_LT(bad.LoadFromMemory(invalid, sizeof invalid - 1), 0);
    EXPECT_EQ(bad.GetText(u"key").ToUtf8(), "");
    EXPECT_EQ(bad.LoadFromMemory("", 0), 0);
}

TEST(IniFile, SavesInAnsiUnlessUtf8ModeWasChosenFirst)
{
    TempFolder folder;
    folder.Write("in.ini", "\xEF\xBB\xBF[BOOT]\r\ntitle=caf\xC3\xA9\r\n");

    IniFile ansi;
    ASSERT_TRUE(ansi.Load(folder / "in.ini"));
    ansi.SetUtf8Mode(); // after the load: no effect
    EXPECT_FALSE(ansi.IsUtf8Mode());
    ASSERT_TRUE(ansi.Save(folder / "ansi.ini"));
    EXPECT_EQ(folder.Read("ansi.ini"), "[BOOT]\r\ntitle=caf\xE9\r\n");

    IniFile utf8;
    utf8.SetUtf8Mode();
    ASSERT_TRUE(utf8.Load(folder / "in.ini"));
    ASSERT_TRUE(utf8.Save(folder / "utf8.ini"));
    EXPECT_EQ(folder.Read("utf8.ini"), "\xEF\xBB\xBF[BOOT]\r\ntitle=caf\xC3\xA9\r\n");
    EXPECT_EQ(utf8.SaveToText(), "[BOOT]\r\ntitle=caf\xC3\xA9\r\n");
}

TEST(IniFile, WritesSectionsAndKeysInOrderWithComments)
{
    TempFolder folder;
    folder.Write(
        "dev.ini", "[Zone]\r\nSelect=2\r\n\r\n; the server\r\n[Server]\r\nIp = 1.2.3.4\r\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(folder / "dev.ini"));
    ini.SelectSection(u"Server");
    ini.SetInt(u"Port", 81);
    ini.SelectSection(u"New");
    ini.SetString(u"x", u"Key");
    ini.SelectSection(u"Empty");
    ini.SetString(nullptr, u"Ignored"); // only makes sure the section exists
    EXPECT_EQ(ini.SaveToText(),
        "[Zone]\r\nSelect=2\r\n\r\n\r\n; the "
        "server\r\n[Server]\r\nIp=1.2.3.4\r\nPort=81\r\n\r\n\r\n"
        "[New]\r\nKey=x\r\n\r\n\r\n[Empty]\r\n");
}

TEST(IniFile, LoadLooksInTheCurrentFolderAndLeavesTheStoreOnFailure)
{
    TempFolder folder;
    folder.Write("LumoDev.ini", "[Zone]\nSelect=4\n");
    testing_support::CurrentFolder here(folder.Path());
    IniFile ini;
    ASSERT_TRUE(ini.Load("LumoDev.ini"));
    EXPECT_FALSE(ini.Load("missing.ini"));
    ini.SelectSection(u"Zone");
    EXPECT_EQ(ini.GetInt(u"Select"), 4);
}

TEST(IniFile, FailedSaveKeepsTheOldFile)
{
    TempFolder folder;
    folder.Write("keep.ini", "[BOOT]\r\nold=1\r\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(folder / "keep.ini"));
    ini.SetString(u"\u4e2d\u6587", u"name"); // not encodable in the ANSI charset
    EXPECT_FALSE(ini.Save(folder / "keep.ini"));
    EXPECT_EQ(folder.Read("keep.ini"), "[BOOT]\r\nold=1\r\n");
    EXPECT_EQ(ini.GetText(u"name").ToU16String(), u"\u4e2d\u6587"); // memory keeps the value
    EXPECT_FALSE(ini.Save(folder / "no-such-folder/x.ini"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "no temporary file is left behind";
}

} // namespace
