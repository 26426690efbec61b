// The INI store on real files.
#include "config/IniFile.h"

#include "base/Charset.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

using config::IniFile;
using testing_support::TempFolder;

// The config tests run twice: under CP1252 and under the default UTF-8 locale.
bool AnsiIsUtf8()
{
    // The expected bytes differ between the two runs, so tests ask this to pick an expectation or
    // to skip; the charset name is compared exactly as spelled here.
    return base::AnsiCharset() == "UTF-8";
}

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
    // SelectSection is not called in this test: the reads below find [BOOT] in a freshly loaded
    // store without it.
    IniFile ini;
    const char text[] = "[BOOT]\nmixed=12abc\nword=abc\nempty=\nspaced=  -7x\nbig=99999999999\n";
    // The minus one keeps the literal's closing NUL out of the buffer. Success is 0 here, unlike
    // Load, which returns true.
    ASSERT_EQ(ini.LoadFromMemory(text, sizeof text - 1), 0);
    // GetInt parses the leading number and stops at the first other character: 12abc gives 12, the
    // blanks before -7x are skipped, and 99999999999 is clamped to INT32_MAX. The default replaces
    // a missing or empty value, not one without digits.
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
    EXPECT_EQ(ansi.GetText(u"title").ToU16String(),
        AnsiIsUtf8() ? u"caf\u00e9" : u"caf\u00c3\u00a9"); // the ANSI charset's reading

    // Invalid UTF-8 after a signature loads; the byte is kept as its escape.
    IniFile bad;
    bad.SetUtf8Mode();
    // C3 opens a two-byte sequence, but a line feed follows instead of a continuation byte. The
    // decoder must give up that byte alone and still see the line end, or next would be swallowed
    // into key.
    const char invalid[] = "\xEF\xBB\xBF[BOOT]\nkey=\xC3\nnext=1\n";
    EXPECT_EQ(bad.LoadFromMemory(invalid, sizeof invalid - 1), 0);
    // 0xDCC3 is 0xDC00 plus the byte 0xC3. A lone low surrogate does not come out of valid UTF-8,
    // so saving can turn it back into the raw byte.
    EXPECT_EQ(bad.GetText(u"key").ToU16String(), u"\xDCC3");
    EXPECT_EQ(bad.GetInt(u"next"), 1);
    EXPECT_EQ(bad.SaveToText(), "[BOOT]\r\nkey=\xC3\r\nnext=1\r\n");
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
    EXPECT_EQ(folder.Read("ansi.ini"),
        AnsiIsUtf8() ? "[BOOT]\r\ntitle=caf\xC3\xA9\r\n" : "[BOOT]\r\ntitle=caf\xE9\r\n");

    IniFile utf8;
    utf8.SetUtf8Mode();
    ASSERT_TRUE(utf8.Load(folder / "in.ini"));
    ASSERT_TRUE(utf8.Save(folder / "utf8.ini"));
    EXPECT_EQ(folder.Read("utf8.ini"), "\xEF\xBB\xBF[BOOT]\r\ntitle=caf\xC3\xA9\r\n");
    // SaveToText gives the lines without the signature that Save puts in front.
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
    // SetInt takes the key first, while SetString below takes the value first and the key second:
    // "x", "Key" is written as Key=x. Swapping the two strings would still compile.
    ini.SetInt(u"Port", 81);
    ini.SelectSection(u"New");
    ini.SetString(u"x", u"Key");
    ini.SelectSection(u"Empty");
    ini.SetString(nullptr, u"Ignored"); // only makes sure the section exists
    // The save rewrites the layout: the spaces around the equals sign go, and sections end up two
    // blank lines apart although the input had one. The comment stays with [Server]; new keys go
    // to the end of their section and new sections to the end of the file.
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
    if (AnsiIsUtf8())
        GTEST_SKIP() << "every text can be written in UTF-8";
    TempFolder folder;
    folder.Write("keep.ini", "[BOOT]\r\nold=1\r\n");
    IniFile ini;
    ASSERT_TRUE(ini.Load(folder / "keep.ini"));
    ini.SetString(u"\u4e2d\u6587", u"name"); // not encodable in the ANSI charset
    EXPECT_FALSE(ini.Save(folder / "keep.ini"));
    EXPECT_EQ(folder.Read("keep.ini"), "[BOOT]\r\nold=1\r\n");
    EXPECT_EQ(ini.GetText(u"name").ToU16String(), u"\u4e2d\u6587"); // memory keeps the value
    EXPECT_FALSE(ini.Save(folder / "no-such-folder/x.ini"));
    // The folder must hold one entry, keep.ini; a leftover from the failed save there would raise
    // the count.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1)
        << "no temporary file is left behind";
}

// Files the launcher rewrites survive a load and a save byte for byte, whatever bytes they hold
// (the launcher only owns the keys it sets). Each text is in the form the store writes.
TEST(IniFile, UndecodableBytesNulsAndUtf16SurviveLoadAndSave)
{
    struct Case {
        const char* what;
        // Texts with embedded NULs are built with an explicit length, since the constructor from a
        // plain literal would stop at the first one. For the NUL inside a value that is 14 bytes
        // for [A], 4 for the blank lines and 10 for [B], 28 in all.
        std::string bytes;
    } cases[] = {
        { "a Latin-1 byte", "[Path]\r\nResource=caf\xE9\r\n\r\n\r\n[Zone]\r\nSelect=2\r\n" },
        { "bytes CP1252 leaves undefined",
            "[Custom]\r\nraw=\x81\x8D\x8F\x90\x9D\r\nclienttype=1\r\n" },
        { "a NUL inside a value", std::string("[A]\r\nk=ab\0cd\r\n\r\n\r\n[B]\r\nx=1\r\n", 28) },
        { "a cut-off UTF-8 sequence at the end", "[A]\r\nk=\xE4\xB8" },
        { "UTF-16LE with its mark",
            std::string("\xFF\xFE[\0A\0]\0\r\0\n\0k\0=\0\x2D\x4E\xE9\0\r\0\n\0", 24) },
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.Write("LumoDev.ini", c.bytes);
        IniFile ini;
        ASSERT_TRUE(ini.Load(folder / "LumoDev.ini")) << c.what;
        ASSERT_FALSE(ini.Sections().empty()) << c.what;
        ASSERT_TRUE(ini.Save(folder / "LumoDev.ini")) << c.what;
        std::string expected = c.bytes;
        // The UTF-16 text also ends in a line break, but its last byte is the zero high half of
        // the line feed, so a test for '\n' alone would expect two bytes too many. Its first byte
        // 0xFF exempts it.
        if (expected.back() != '\n' && expected[0] != '\xFF')
            expected += "\r\n"; // the store ends its last line
        EXPECT_EQ(folder.Read("LumoDev.ini"), expected) << c.what;
    }
}

TEST(IniFile, Utf16TextReadsAsTextAndStaysUtf16)
{
    TempFolder folder;
    std::u16string text = u"[Zone]\r\nName=\u4e2d\u6587\r\n";
    std::string bytes = "\xFF\xFE";
    for (char16_t unit : text)
        bytes += std::string { static_cast<char>(unit & 0xFF), static_cast<char>(unit >> 8) };
    folder.Write("a.ini", bytes);
    IniFile ini;
    ASSERT_TRUE(ini.Load(folder / "a.ini"));
    ini.SelectSection(u"zone");
    EXPECT_EQ(ini.GetText(u"Name").ToU16String(), u"\u4e2d\u6587");
    ini.SetInt(u"Select", 4);
    ASSERT_TRUE(ini.Save(folder / "a.ini"));
    std::string saved = folder.Read("a.ini");
    ASSERT_EQ(saved.substr(0, 2), "\xFF\xFE");
    IniFile again;
    ASSERT_TRUE(again.Load(folder / "a.ini"));
    again.SelectSection(u"Zone");
    EXPECT_EQ(again.GetText(u"Name").ToU16String(), u"\u4e2d\u6587");
    EXPECT_EQ(again.GetInt(u"Select"), 4);
}

TEST(IniFile, TextsThatWouldSplitIntoSeveralLinesAreRefused)
{
    IniFile ini;
    ini.SelectSection(u"Server");
    EXPECT_TRUE(ini.SetString(u"1.2.3.4", u"Ip"));
    EXPECT_FALSE(ini.SetString(u"1.2.3.4\r\n[Evil]\r\nx=1", u"Ip"));
    EXPECT_FALSE(ini.SetString(u"x\ny", u"Ip"));
    EXPECT_FALSE(ini.SetString(u"v", u"a=b"));
    EXPECT_FALSE(ini.SetString(u"v", u"k\n[x]"));
    // Selecting a bad section name reports nothing; the refusal comes from the SetString that
    // would create it. The final text shows that the refused calls left no trace and that Ip kept
    // its first value.
    ini.SelectSection(u"A]\r\n[B");
    EXPECT_FALSE(ini.SetString(u"v", u"k"));
    EXPECT_EQ(ini.SaveToText(), "[Server]\r\nIp=1.2.3.4\r\n");
}

// What is not a small regular file is never read and never written over.
TEST(IniFile, DevicesFifosAndHugeFilesAreRefusedAndKept)
{
    TempFolder folder;
    // The link leads to a device that never runs out of bytes, and opening a FIFO for reading
    // normally blocks until a writer appears, so a loader that did not check the file type could
    // hang here.
    std::filesystem::create_symlink("/dev/zero", folder / "zero.ini");
    ASSERT_EQ(::mkfifo((folder / "fifo.ini").c_str(), 0600), 0);
    {
        std::ofstream huge(folder / "huge.ini", std::ios::binary);
        huge << "[A]\r\nk=v\r\n";
        // Seeking past the end leaves a gap that reads as zeros, so the file is 17 MiB plus the
        // three bytes of "end". Its first lines are valid INI text, so a loader that looked at the
        // start alone would accept it.
        huge.seekp(17 * 1024 * 1024);
        huge << "end";
    }
    for (const char* name : { "zero.ini", "fifo.ini", "huge.ini", "folder" }) {
        std::filesystem::create_directory(folder / "folder");
        // symlink_status looks at the link itself, so a save that replaced zero.ini with a regular
        // file would show up as a changed type.
        auto before = std::filesystem::symlink_status(folder / name).type();
        IniFile ini;
        EXPECT_FALSE(ini.Load(folder / name)) << name;
        ini.SelectSection(u"Zone");
        ini.SetInt(u"Select", 1);
        EXPECT_FALSE(ini.Save(folder / name)) << name;
        EXPECT_EQ(std::filesystem::symlink_status(folder / name).type(), before) << name;
    }
    EXPECT_EQ(std::filesystem::file_size(folder / "huge.ini"), 17u * 1024 * 1024 + 3);
}

TEST(Charset, LosslessRoundTripsAnyBytes)
{
    std::string all;
    for (int i = 0; i < 256; ++i)
        all.push_back(static_cast<char>(i));
    // After the 256 single bytes come valid sequences of two, three and four bytes, then an
    // encoded surrogate (ED A0 80) and an overlong zero (C0 80), which strict UTF-8 forbids.
    all += "\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\xED\xA0\x80\xC0\x80";
    for (base::TextEncoding encoding : { base::TextEncoding::Utf8, base::TextEncoding::Ansi }) {
        std::u16string text = base::DecodeLossless(all, encoding);
        // The input contains byte 0, so the decoder must represent it by some other unit, and
        // EncodeLossless must map that back.
        EXPECT_EQ(text.find(u'\0'), std::u16string::npos);
        auto back = base::EncodeLossless(text, encoding);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, all);
    }
}

} // namespace
