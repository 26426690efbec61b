// Skin resources from real archives made by Info-ZIP's zip, and from folders.
#include "resources/ZipResource.h"

#include "support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

// Checks resource lookup through CZipResource directly and through the skinpack program run as a
// child process, then the positioning and growth of MemeStream. The lookup tests build an archive
// and folders in a temporary game folder, register them in order of priority and read names back
// as text. The skinpack tests judge a run by whether its status is zero and by the files it leaves
// behind. File names are relative, so the current folder matters: the fixture sets it for lookups
// and RunIn sets it for each child.
extern char** environ;

namespace {

using resources::CZipResource;
using resources::MemeStream;
using testing_support::TempFolder;

// Runs a program in a folder and returns its exit status; its output goes to `output`.
int RunIn(const std::filesystem::path& folder, std::vector<std::string> arguments,
    const std::string& output = "/dev/null")
{
    // The pointers refer into the strings of arguments, which is taken by value and so stays alive
    // and unmoved until the spawn; the list must end with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the child in the order they are added, so a relative output path would
    // be opened inside folder. Only descriptor 1 is redirected; error output still goes where the
    // test's own does.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(
        &actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int status = -1;
    // If the program can't be started, status keeps -1. Otherwise it is the raw value from
    // waitpid, where exit code 1 reads as 256, so callers should compare it with 0 only.
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return status;
}

std::string Contents(CZipResource& resources, const char16_t* name)
{
    auto stream = resources.Open(InternedString(name));
    // The marker keeps a missing resource distinct from one that exists but is empty, which gives
    // an empty string.
    if (!stream)
        return "<none>";
    std::string text(static_cast<size_t>(stream->Length()), '\0');
    stream->Read(text.data(), stream->Length());
    resources.Release(std::move(stream));
    return text;
}

class ZipResourceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_game.Write("pack/Main.nut", "from archive");
        m_game.Write("pack/images/logo.png", "logo bytes");
        // zip runs inside pack, so the entries are named Main.nut and images/logo.png without a
        // pack/ prefix, while the archive itself lands one level up in the game folder. A failure
        // here is fatal and the test body is not run.
        ASSERT_EQ(RunIn(m_game.Path() / "pack",
                      { "zip", "-q", "-P", "qzpack-mirtel385", "-r", "../qzfile.res", "." }),
            0);
        m_game.Write("skin/Main.nut", "from folder");
        m_game.Write("skin/only-in-folder.txt", "folder file");
    }

    void AddSources(CZipResource& resources, const std::string& password = "qzpack-mirtel385")
    {
        // The first source has priority. Its name carries no extension: qzfile.res is used when
        // present, and a folder called qzfile can stand in for it.
        resources.AddSource(InternedString(u"qzfile"), password);
        resources.AddSource(InternedString(u"skin"), std::nullopt);
    }

    // m_here is initialised from m_game, so m_game must be declared first; it is also destroyed
    // last.
    TempFolder m_game;
    testing_support::CurrentFolder m_here { m_game.Path() };
};

TEST_F(ZipResourceTest, ArchiveBeforeFolderAndNamesWithoutCase)
{
    CZipResource resources;
    AddSources(resources);
    EXPECT_EQ(Contents(resources, u"Main.nut"), "from archive");
    EXPECT_EQ(Contents(resources, u"Images/Logo.PNG"), "logo bytes");
    EXPECT_EQ(Contents(resources, u"images\\logo.png"), "<none>")
        << "a backslash is another character";
    EXPECT_EQ(Contents(resources, u"only-in-folder.txt"), "folder file");
    EXPECT_EQ(Contents(resources, u"nowhere.txt"), "<none>");
    // 300 characters exceed the 255 bytes that common file systems allow for one name; the lookup
    // must report this as not found.
    EXPECT_EQ(Contents(resources, (std::u16string(300, u'a')).c_str()), "<none>");
}

TEST_F(ZipResourceTest, MissingArchiveOrWrongPasswordFallsBackToFolders)
{
    CZipResource wrong;
    AddSources(wrong, "not-the-password");
    // The wrong password doesn't end the search: Main.nut is also in the archive, but the copy in
    // skin is returned.
    EXPECT_EQ(Contents(wrong, u"Main.nut"), "from folder");

    std::filesystem::remove(m_game / "qzfile.res");
    m_game.Write("qzfile/Main.nut", "from qzfile folder");
    CZipResource missing;
    AddSources(missing);
    // skin has a Main.nut too, so this also shows that the qzfile folder keeps the archive's place
    // ahead of it.
    EXPECT_EQ(Contents(missing, u"Main.nut"), "from qzfile folder");
}

TEST_F(ZipResourceTest, FolderNamesMayNotLeaveTheSkin)
{
    // The file really exists one level above skin, so both names below, one climbing with ".." and
    // one absolute, would return "outside" if they were followed.
    m_game.Write("secret.txt", "outside");
    CZipResource resources;
    AddSources(resources);
    EXPECT_EQ(Contents(resources, u"../secret.txt"), "<none>");
    EXPECT_EQ(Contents(resources,
                  (u"/" + std::u16string(m_game.Path().u16string()) + u"/secret.txt").c_str()),
        "<none>");
}

TEST_F(ZipResourceTest, ReadResourceAddsTwoZeroBytes)
{
    CZipResource resources;
    AddSources(resources);
    auto bytes = resources::ReadResource(resources, InternedString(u"Main.nut"));
    ASSERT_TRUE(bytes);
    // "from archive" is 12 bytes, plus 2 zeros makes 14; index 12 is the first added byte.
    EXPECT_EQ(bytes->size(), 14u);
    EXPECT_EQ(bytes->at(12), 0);
    EXPECT_FALSE(resources::ReadResource(resources, InternedString(u"nowhere")));
}

TEST(Skinpack, PacksForOtherToolsAndExtractsLikeTheLauncher)
{
    TempFolder work;
    work.Write("skinsource/Main.nut", "packed main");
    work.Write("skinsource/images/logo.png", "png bytes");
    std::filesystem::create_directories(work.Path() / "game");
    const std::string skinpack = SKINPACK_BINARY;
    ASSERT_EQ(RunIn(work.Path(), { skinpack, "pack", "skinsource", "game/qzfile.res" }), 0);
    // Info-ZIP reads it with the launcher's password and refuses it without.
    ASSERT_EQ(RunIn(work.Path(),
                  { "unzip", "-P", "qzpack-mirtel385", "-p", "game/qzfile.res", "Main.nut" },
                  work / "out.txt"),
        0);
    EXPECT_EQ(work.Read("out.txt"), "packed main");
    EXPECT_NE(
        RunIn(work.Path(), { "unzip", "-P", "wrong", "-p", "game/qzfile.res", "Main.nut" }), 0);

    ASSERT_EQ(RunIn(work.Path(), { skinpack, "list", "game/qzfile.res" }, work / "list.txt"), 0);
    EXPECT_NE(work.Read("list.txt").find("images/logo.png"), std::string::npos);

    work.Write("game/skin/Main.nut", "folder main");
    work.Write("game/skin/extra.txt", "only in folder");
    // The name differs in case from the packed Main.nut, and a folder copy exists as well, so this
    // covers both case-blind matching and archive priority.
    ASSERT_EQ(
        RunIn(work.Path(), { skinpack, "extract", "game", "main.NUT" }, work / "main.txt"), 0);
    EXPECT_EQ(work.Read("main.txt"), "packed main");
    ASSERT_EQ(
        RunIn(work.Path(), { skinpack, "extract", "game", "extra.txt" }, work / "extra.txt"), 0);
    EXPECT_EQ(work.Read("extra.txt"), "only in folder");
    EXPECT_NE(RunIn(work.Path(), { skinpack, "extract", "game", "missing.txt" }), 0);
    EXPECT_NE(RunIn(work.Path(), { skinpack, "pack", "no-such-folder", "x.res" }), 0);
    // A relative OUTPUT is where skinpack runs, as for decode.
    ASSERT_EQ(RunIn(work.Path(), { skinpack, "extract", "game", "extra.txt", "copied.txt" }), 0);
    EXPECT_EQ(work.Read("copied.txt"), "only in folder");
    EXPECT_FALSE(std::filesystem::exists(work / "game/copied.txt"));
}

// convert writes every script as UTF-16LE with its mark, whatever it came in, and refuses
// text it would have to guess.
TEST(Skinpack, ConvertReadsEveryUnicodeFormAndRefusesOtherText)
{
    const std::string skinpack = SKINPACK_BINARY;
    // The literal is split because a hex escape takes every hex digit after it, and the c would
    // join \xFE. The length is explicit because the text holds zero bytes: 2 for the mark plus 4
    // characters of 2 bytes is 10.
    const std::string expected = std::string("\xFF\xFE"
                                             "c\0a\0f\0\xE9\0",
        10);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        bool accepted;
    } cases[] = {
        { "UTF-8", "caf\xC3\xA9", {}, true },
        { "UTF-8 with a signature",
            "\xEF\xBB\xBF"
            "caf\xC3\xA9",
            {}, true },
        { "UTF-16LE with a mark", expected, {}, true },
        { "UTF-16LE without a mark", std::string("c\0a\0f\0\xE9\0", 8), {}, true },
        { "UTF-16BE with a mark", std::string("\xFE\xFF\0c\0a\0f\0\xE9", 10), {}, true },
        { "UTF-16BE without a mark", std::string("\0c\0a\0f\0\xE9", 8), {}, true },
        { "Latin-1", "caf\xE9", {}, false },
        { "Latin-1 named", "caf\xE9", { "--from", "ISO-8859-1" }, true },
        { "GBK named", "caf\xA8\xA6", { "--from", "GBK" }, true },
        { "not GBK", "caf\xFF", { "--from", "GBK" }, false },
    };
    for (const Case& c : cases) {
        // A new folder for each case keeps an earlier case's out/Main.nut from satisfying a later
        // one.
        TempFolder work;
        work.Write("skin/Main.nut", c.bytes);
        std::vector<std::string> command = { skinpack, "convert", "skin", "out" };
        command.insert(command.end(), c.options.begin(), c.options.end());
        int status = RunIn(work.Path(), command, work / "errors.txt");
        EXPECT_EQ(status == 0, c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(work.Read("out/Main.nut"), expected) << c.what;
        }
    }
}

TEST(MemeStream, ReadWriteAndSeekRules)
{
    // The stream starts with length 4. Seek returns 0 or -1 rather than the new position, and the
    // end itself is a valid target while one byte past it is not.
    MemeStream stream(4);
    EXPECT_EQ(stream.Seek(4, MemeStream::kBegin), 0);
    EXPECT_TRUE(stream.AtEnd());
    EXPECT_EQ(stream.Seek(5, MemeStream::kBegin), -1);
    EXPECT_EQ(stream.Tell(), 4) << "a failed seek leaves the position";
    // From the end, -1 gives position 3, and the next step of 1 returns to 4. The unknown origin 7
    // is refused, so the write below starts at 4 and grows the length to 4 + 6 = 10.
    EXPECT_EQ(stream.Seek(-1, MemeStream::kEnd), 0);
    EXPECT_EQ(stream.Seek(1, MemeStream::kCurrent), 0);
    EXPECT_EQ(stream.Seek(0, 7), -1);
    EXPECT_EQ(stream.Write("abcdef", 6), 6);
    EXPECT_EQ(stream.Length(), 10);
    char buffer[16] = {};
    stream.Seek(0, MemeStream::kBegin);
    EXPECT_EQ(stream.Read(buffer, 16), 10);
    EXPECT_EQ(std::string(buffer + 4, 6), "abcdef");
    EXPECT_EQ(stream.Read(buffer, 16), 0);
    // The position was 10 after the reads; shrinking to 3 pulls it back to the new end.
    stream.Resize(3);
    EXPECT_EQ(stream.Length(), 3);
    EXPECT_EQ(stream.Tell(), 3);
}

} // namespace
