// The MD5 digest against RFC 1321's vectors and md5sum, and the check of a downloaded patch.
#include "config/UpdateSettings.h"
#include "support/HeadlessScreen.h"
#include "support/RecordingSink.h"
#include "support/TempFolder.h"
#include "update/Md5Checksum.h"
#include "update/PatchCheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>

namespace {

using testing_support::TempFolder;
using update::CMD5Checksum;

// Checks the MD5 code against fixed digests and the system's md5sum, then checks what
// CheckDownloadedPatch does with a patch file. Digest and Md5sum give independent results for the
// same bytes, which the tests write to a temporary folder. For the patch tests that folder is also
// the current one, so the check finds patch.exe by its bare name, and RecordingSink keeps the
// calls to the interface as lines of text. The failure counts belong to the fixture: they start
// afresh in each test but carry over from call to call within it.
std::string Digest(const std::string& text)
{
    CMD5Checksum checksum;
    checksum.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return CMD5Checksum::ToText(checksum.Final());
}

// Runs the system tool and keeps the first 32 characters of its output, which are the hex digest
// ahead of the file name. The path is put in single quotes, so it must not contain one itself. If
// the tool prints nothing, the result is 32 zero bytes, which equal no digest text.
std::string Md5sum(const std::string& path)
{
    std::FILE* pipe = popen(("md5sum '" + path + "'").c_str(), "r");
    char buffer[64] = {};
    std::fread(buffer, 1, 32, pipe);
    pclose(pipe);
    return std::string(buffer, 32);
}

TEST(Md5, RfcVectorsAndBlockEdges)
{
    // The last two vectors need more than one 64-byte block: 62 bytes leave no room for the
    // padding, and 80 bytes exceed a block by themselves.
    const std::pair<std::string, std::string> vectors[] = {
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
            "d174ab98d277d9f5a5611c2c9f419d9f" },
        { std::string(80, ' ').replace(0, 80,
              "12345678901234567890123456789012345678901234567890"
              "123456789012345678901234567890"),
            "57edf4a22be3c955ac49da2e2107b67a" },
    };
    for (const auto& [text, digest] : vectors)
        EXPECT_EQ(Digest(text), digest) << text;

    // Lengths around the padding edges, fed whole and in uneven pieces, against md5sum.
    TempFolder folder;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(5);
    // Padding takes at least 9 bytes, one marker and eight for the length. So 55 bytes just fill a
    // block (55 + 9 = 64) and 56 need another; 119 and 120 are the same edge one block later.
    for (size_t length : { 54, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129 }) {
        std::string bytes(length, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        folder.Write("edge.bin", bytes);
        std::string expected = Md5sum(folder / "edge.bin");
        EXPECT_EQ(Digest(bytes), expected) << length;
        CMD5Checksum pieces;
        // Pieces of 7 do not divide 64, so data has to be carried between calls: the tenth piece
        // covers bytes 63 to 69 and crosses a block's end. The last piece is cut to what is left,
        // for 54 bytes the 5 from offset 49.
        for (size_t at = 0; at < length; at += 7)
            pieces.Update(reinterpret_cast<const uint8_t*>(bytes.data()) + at,
                std::min<size_t>(7, length - at));
        EXPECT_EQ(CMD5Checksum::ToText(pieces.Final()), expected) << length;
    }
}

// Large files are read in blocks with progress after each, and match md5sum.
TEST(Md5, LargeFilesMatchMd5sumWithProgressPerBlock)
{
    struct Progress : update::IMD5_Progress {
        std::vector<std::pair<double, double>> reports;
        // The total comes first, so in the checks below second is the number of bytes done.
        void progress(double total, double done) override { reports.emplace_back(total, done); }
    } progress;
    TempFolder folder;
    std::mt19937 random(9);
    // Twelve full blocks of 256 KiB and a last one of only 17 bytes, so a short final read is
    // covered too.
    std::string bytes(3 * 1024 * 1024 + 17, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    folder.Write("big.bin", bytes);
    EXPECT_EQ(CMD5Checksum::FileMd5(folder / "big.bin", &progress), Md5sum(folder / "big.bin"));
    ASSERT_EQ(progress.reports.size(), 1u + 13u); // the start, then 13 blocks of 256 KiB
    EXPECT_EQ(progress.reports.front().second, 0);
    EXPECT_EQ(progress.reports.back().second, static_cast<double>(bytes.size()));
    EXPECT_EQ(CMD5Checksum::FileMd5(folder / "missing.bin"), update::kMd5FileMissing);
    // A folder in place of a file gives the same result as a missing file.
    EXPECT_EQ(CMD5Checksum::FileMd5(folder.Path().string()), update::kMd5FileMissing);
}

class PatchCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::UseHeadlessScreen(false);
        m_folder.emplace(m_game.Path());
        m_patch.name = u"patch.exe";
        m_sink.texts["MSG_FILE_MD5_ERROR"] = "%s does not match";
        // The patch name replaces the first %s only, and the rest must reach the box unchanged.
        // The text can therefore not be handed to a printf-style function, which would look for
        // arguments that are not there.
        m_sink.texts["MSG_FILE_DOWNLOAD_ERROR"] = "%s is broken %s %n %d";
    }
    void Expect(const std::string& digest) { m_patch.md5 = digest; }
    TempFolder m_game;
    // Declared after m_game and so destroyed before it; it is filled in SetUp, once the game
    // folder exists.
    std::optional<testing_support::CurrentFolder> m_folder;
    testing_support::RecordingSink m_sink;
    update::PatchEntry m_patch;
    update::Md5Counts m_counts;
};

TEST_F(PatchCheckTest, MatchesMismatchesAndErrorPages)
{
    std::string patch(20000, 'p');
    std::string good = Digest(patch);
    using update::PatchCheck;
    struct Case {
        const char* what;
        std::string content; // "" for no file
        std::string expected;
        PatchCheck result;
        // The exact calls expected, in order; an extra or missing call fails the case as well.
        std::vector<std::string> lines;
    } cases[] = {
        { "a match", patch, good, PatchCheck::Accepted,
            { "_ProcPostMessage(MSG_MD5_CHECKING)", "_SetProgressBarMax(100)",
                "_SetProgressBarPos(100)", "_ProcPostMessage(MSG_MD5_OK)" } },
        { "no digest given", patch, "", PatchCheck::Accepted,
            { "_ProcPostMessage(MSG_MD5_CHECKING)", "_SetProgressBarMax(100)",
                "_SetProgressBarPos(100)" } },
        { "no digest and no file", "", "", PatchCheck::Rejected,
            { "_ProcPostMessage(MSG_MD5_CHECKING)",
                "_MessageBox(Dowload File, patch.exe is broken %s %n %d, Error, 0)" } },
        { "an error page", std::string(600, 'e'), good, PatchCheck::Rejected,
            { "_ProcPostMessage(MSG_MD5_CHECKING)",
                "_MessageBox(Dowload File, patch.exe is broken %s %n %d, Error, 0)" } },
        { "a wrong patch", std::string(20000, 'q'), good, PatchCheck::Rejected,
            { "_ProcPostMessage(MSG_MD5_CHECKING)" } },
    };
    // Each case starts with an empty sink and no patch left from the case before. Removing a file
    // that is not there is no error. The failure count is deliberately not reset, because it is
    // checked after the loop.
    for (const Case& c : cases) {
        m_sink.Clear();
        std::filesystem::remove(m_game / "patch.exe");
        if (!c.content.empty())
            m_game.Write("patch.exe", c.content);
        Expect(c.expected);
        EXPECT_EQ(update::CheckDownloadedPatch(m_patch, m_counts), c.result) << c.what;
        EXPECT_EQ(m_sink.Lines(), c.lines) << c.what;
        // A rejected patch must be gone from the folder afterwards; an accepted one must stay.
        bool accepted = c.result == PatchCheck::Accepted;
        EXPECT_EQ(std::filesystem::exists(m_game / "patch.exe"), accepted) << c.what;
    }
    EXPECT_EQ(m_counts.failures.load(), 1) << "only the wrong patch over 10 KiB counts";
    EXPECT_EQ(m_counts.Percent(), 100.0f);
}

// The third mismatch of the process gives up with a box; a file that cannot be read is kept.
TEST_F(PatchCheckTest, TheThirdMismatchGivesUp)
{
    Expect(std::string(32, '0'));
    // Rounds 1 and 2 are rejected with one line each, and round 3 gives up and adds the box. Round
    // 4 shows that it keeps giving up after the third mismatch instead of starting to count again.
    for (int round = 1; round <= 4; ++round) {
        m_sink.Clear();
        // Written anew in each round, because every mismatch removes the file.
        m_game.Write("patch.exe", std::string(20000, 'x'));
        update::PatchCheck result = update::CheckDownloadedPatch(m_patch, m_counts);
        EXPECT_EQ(result, round < 3 ? update::PatchCheck::Rejected : update::PatchCheck::GaveUp);
        std::vector<std::string> lines = m_sink.Lines();
        EXPECT_EQ(lines.size(), round < 3 ? 1u : 2u) << round;
        if (round >= 3) {
            EXPECT_EQ(lines[1], "_MessageBox(MD5, patch.exe does not match, Error, 0)");
        }
        EXPECT_FALSE(std::filesystem::exists(m_game / "patch.exe"));
    }
}

// A patch that cannot be read is not a mismatch: it is kept and nothing is counted.
TEST_F(PatchCheckTest, AnUnreadablePatchIsKeptUnverified)
{
    Expect(std::string(32, '0'));
    m_game.Write("patch.exe", "x");
    std::filesystem::permissions(m_game / "patch.exe", std::filesystem::perms::none);
    // Root can read the file whatever its permissions are, so the condition under test cannot be
    // set up there.
    if (::access((m_game / "patch.exe").c_str(), R_OK) == 0)
        GTEST_SKIP() << "running as root: every file can be read";
    // One byte is even less than the 600-byte error page rejected above, yet the answer must be
    // Unverified: nothing could be read to judge it by.
    EXPECT_EQ(update::CheckDownloadedPatch(m_patch, m_counts), update::PatchCheck::Unverified);
    EXPECT_TRUE(std::filesystem::exists(m_game / "patch.exe"));
    EXPECT_EQ(m_counts.failures.load(), 0);
}

} // namespace
