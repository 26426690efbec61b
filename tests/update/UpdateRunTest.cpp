// Whole update runs through the real workers against nginx, driven the way a skin drives them:
// each event answered with the next launcher function.
#include "update/UpdateRun.h"

#include "config/LauncherGlobals.h"
#include "config/UpdateSettings.h"
#include "support/HeadlessScreen.h"
#include "support/NginxServer.h"
#include "support/RecordingSink.h"
#include "support/TempFolder.h"
#include "update/FileDownload.h"
#include "update/Md5Checksum.h"
#include "update/P2PContract.h"
#include "update/P2PLink.h"
#include "update/PatchCheck.h"
#include "update/PatchGuard.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <cstdlib>

namespace {

using Lines = std::vector<std::string>;
using testing_support::TempFolder;

// The digest text that Publish writes into the version list. It comes from CMD5Checksum, the
// launcher's own class.
std::string Md5(const std::string& text)
{
    // Update takes the raw bytes and their count, so the text is hashed as served, newlines and
    // padding included.
    update::CMD5Checksum checksum;
    checksum.Update(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return update::CMD5Checksum::ToText(checksum.Final());
}

// A patch program: records its name in applied.log, removes itself, ends with `code`. Padded
// past 10 KiB so that a wrong one counts as a patch, not an error page.
std::string PatchProgram(const std::string& name, int code = 0)
{
    // The shell stops at exit, so the padding after the "#" costs nothing at run time. applied.log
    // is a relative name: it lands in the game folder only because the patch runs with that folder
    // as its current directory.
    return "#!/bin/sh\necho " + name + " >> applied.log\nrm -f \"$0\"\nexit " + std::to_string(code)
        + "\n#" + std::string(12000, 'x') + "\n";
}

// Fixture for whole runs. Publish fills the served files and the version list, Install sets the
// installed version, and Drive plays the skin: it reads the events that the workers leave in
// m_sink and calls the next function of m_run. The run works on m_settings itself, so a test can
// change the list, the version or an address after the run was made, and Version() sees what the
// run stored.
class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::UseHeadlessScreen(false);
        m_folder.emplace(m_game.Path());
        config::ModuleFolder = base::FromUtf8(m_game.Path().string() + "/");
        FreshRun();
        m_settings.downloadUrl = InternedString::FromUtf8(m_server.Url("files/"));
        // The two folders that the list's DownloadPath values name; they are made before Publish
        // serves a patch into them.
        std::filesystem::create_directories(m_server.Root() / "eu/1");
        std::filesystem::create_directories(m_server.Root() / "eu/2");
        Publish(PatchProgram("p1"), PatchProgram("p2"));
    }
    // A run as a fresh process starts it.
    void FreshRun()
    {
        // Replaces the run and with it the count of failed checks and the P2P state, while
        // m_settings keeps the list and the installed version.
        m_run.emplace(m_settings);
        // The downloader belongs to the run, so the short pause between attempts has to be set
        // again after each emplace.
        m_run->Downloader().attemptSpacingMilliseconds = 10;
    }
    void Publish(
        const std::string& first, const std::string& second, const std::string& firstDigest = "")
    {
        m_server.Serve("eu/1/p1.exe", first);
        m_server.Serve("eu/2/p2.exe", second);
        std::string text = "[Current Version]\r\nVersion=1.0.0.3.eu\r\n[Begin Version]\r\n"
                           "Version=1.0.0.1.eu\r\n[Pren Version]\r\nVersion=1.0.0.1.eu\r\n"
                           "[1.0.0.1.eu]\r\nDownloadPath=eu/1\r\nDownloadFile=p1.exe\r\nMD5="
            + (firstDigest.empty() ? Md5(first) : firstDigest)
            + "\r\nVersion=1.0.0.2.eu\r\n[1.0.0.2.eu]\r\nDownloadPath=eu/2\r\n"
              "DownloadFile=p2.exe\r\nMD5="
            + Md5(second) + "\r\nVersion=1.0.0.3.eu\r\n";
        // Loading merges into what the store already holds: keys given again are replaced and
        // other sections stay. Tests below rely on this when they load a [Current Version] section
        // alone to shorten the chain.
        m_settings.versionTxtStore.LoadFromMemory(text.data(), text.size());
    }
    // Sets the installed version in memory, in the same store that SetNewVersion changes and
    // Version() reads.
    void Install(const std::string& version)
    {
        std::string text = "[BOOT]\r\nCurrent_Version=" + version + "\r\n";
        m_settings.versionStore.LoadFromMemory(text.data(), text.size());
    }
    std::string Version()
    {
        // GetText reads from the selected section, so BOOT is selected first; a run may have left
        // another one selected.
        m_settings.versionStore.SelectSection(u"BOOT");
        return m_settings.versionStore.GetText(u"Current_Version").ToUtf8();
    }
    // The next event after `seen` events, answering the workers meanwhile.
    std::string NextEvent(size_t& seen)
    {
        // At most 30000 rounds of at least 1 ms, so a run that sends nothing ends the wait after
        // half a minute or more with "none", and seen stays as it was. A worker may be blocked
        // until this thread answers its send, so each round answers before it looks.
        for (int i = 0; i < 30000; ++i) {
            platform::AnswerPendingSends();
            Lines lines = m_sink.Lines();
            size_t events = 0;
            for (const std::string& line : lines) {
                // The count goes up only for event lines, because the second half is skipped for
                // others. With seen at 1 and two events recorded, the first compares 0 with 1 and
                // the second 1 with 1, so the second is returned and seen becomes 2.
                if (line.rfind("event ", 0) == 0 && events++ == seen) {
                    ++seen;
                    // Cuts off the six characters of "event ", so "event WM_DLOK" gives "WM_DLOK".
                    return line.substr(6);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return "none";
    }
    // Drives a run as a skin does; returns the events in order. `reckless` runs the patch
    // program after every MD5 event, as a careless skin might.
    Lines Drive(bool reckless = false)
    {
        Lines events;
        size_t seen = 0;
        // The sink is emptied before the run starts: seen begins at 0, so events left by an
        // earlier run would be taken for this one's.
        m_sink.Clear();
        m_run->RunDownload();
        // The longest sequence expected of this loop is seven events; the limit of 20 ends a run
        // that goes round in circles.
        for (int step = 0; step < 20; ++step) {
            std::string event = NextEvent(seen);
            events.push_back(event);

            if (event == "WM_DLOK") {
                m_run->CheckFileMd5();
            } else if (event == "WM_MD5OK") {
                // WM_MD5OK says that the check is over, not that the digest matched. A rejected
                // patch sends it too as long as another download is allowed, so PatchVerified
                // decides.
                if (reckless || m_run->PatchVerified())
                    m_run->ExecuteFile();
                else
                    m_run->RunDownload(); // rejected: fetch it again
            } else if (event == "WM_ExecOK") {
                // The new version is stored before the next download starts, because the installed
                // version selects the list entry; in the other order the same patch would be
                // chosen again.
                m_run->SetNewVersion();
                m_run->RunDownload();
            } else {
                // Everything else ends the run: WM_UpdateOK, the failure events and the "none" of
                // a wait that timed out.
                break;
            }
        }
        // The last event can arrive while its worker is still running, and that worker may be
        // waiting for an answer. So sends are answered until each thread is done, and only then is
        // it destroyed. The P2P link is not among the three: tests that use it reset it
        // themselves.
        update::UpdateRun::Workers& workers = m_run->Threads();
        for (auto* worker : { &workers.download, &workers.md5, &workers.exec }) {
            while (*worker && (*worker)->IsRunning())
                platform::AnswerPendingSends();
            worker->reset();
        }
        return events;
    }
    // The names of the patch programs that ran, one a line, in order. A log that was never written
    // reads as empty, which is how tests show that nothing ran.
    std::string Applied() { return m_game.Read("applied.log"); }

    testing_support::NginxServer m_server;
    TempFolder m_game;
    // Members are destroyed in reverse order, so this goes before m_game, while the folder it was
    // made with still exists.
    std::optional<testing_support::CurrentFolder> m_folder;
    testing_support::RecordingSink m_sink;
    config::internal_Update m_settings;
    std::optional<update::UpdateRun> m_run; // last: its workers end before the rest goes
};

TEST_F(UpdateRunTest, NothingToDoOrAnInstallationThatDoesNotFit)
{
    struct Case {
        const char* installed;
        const char* box;
        const char* finalState;
    } cases[] = {
        { "1.0.0.3.eu", nullptr, "SetProgressState(8)" },
        { "1.0.0.1.de", "_MessageBox(Region, MSG_REGION_ERROR, Error, 0)", "SetProgressState(1)" },
        { "1.0.0.4.eu", "_MessageBox(Version, MSG_VERSION_BETTER, Error, 0)",
            "SetProgressState(1)" },
    };
    for (const Case& c : cases) {
        m_sink.Clear();
        Install(c.installed);
        EXPECT_EQ(Drive(), Lines { "WM_UpdateOK" }) << c.installed;
        Lines lines = m_sink.Lines();
        EXPECT_EQ(lines.back(), c.finalState) << c.installed;
        if (c.box) {
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.box), lines.end()) << c.installed;
        }
        EXPECT_EQ(Version(), c.installed);
    }
    EXPECT_EQ(Applied(), "");
}

// The second pass uses the same run with new addresses. The first is a port where nobody listens,
// so each patch has to come from the second server. One address lacks its scheme and the other its
// final slash, so these spellings are covered as well.
TEST_F(UpdateRunTest, TwoPatchesInARowFromEitherServer)
{
    for (bool firstServerDown : { false, true }) {
        // The patch programs append to the log, so the names from the first pass would stay in
        // front of those from the second.
        std::filesystem::remove(m_game / "applied.log");
        if (firstServerDown) {
            m_settings.downloadUrl = InternedString::FromUtf8(
                "127.0.0.1:" + std::to_string(testing_support::FreePort()));
            m_settings.downloadUrl2 = InternedString::FromUtf8(
                "http://127.0.0.1:" + std::to_string(m_server.SecondPort()) + "/files");
        }
        Install("1.0.0.1.eu");
        EXPECT_EQ(Drive(),
            (Lines { "WM_DLOK", "WM_MD5OK", "WM_ExecOK", "WM_DLOK", "WM_MD5OK", "WM_ExecOK",
                "WM_UpdateOK" }));
        EXPECT_EQ(Applied(), "p1\np2\n") << "each patch once, in order";
        EXPECT_EQ(Version(), "1.0.0.3.eu");
        EXPECT_EQ(config::StartLauncherFlag.load(), 1);
    }
}

// A wrong digest: the patch is fetched again twice, then the check gives up; it never runs,
// even for a skin that asks to run it anyway.
TEST_F(UpdateRunTest, ABadDigestIsNeverRun)
{
    // 32 times "a" is a well-formed digest that matches nothing, so the entry is accepted and
    // fails at the check. A malformed digest would be refused before any download.
    Publish(PatchProgram("p1"), PatchProgram("p2"), std::string(32, 'a'));
    Install("1.0.0.1.eu");
    EXPECT_EQ(
        Drive(), (Lines { "WM_DLOK", "WM_MD5OK", "WM_DLOK", "WM_MD5OK", "WM_DLOK", "WM_MD5Fail" }));
    EXPECT_EQ(Applied(), "");
    // The first run has used up its attempts. A new one starts counting again, so its first check
    // answers WM_MD5OK and the reckless skin gets to call ExecuteFile, which must refuse by
    // itself.
    FreshRun();
    EXPECT_EQ(Drive(true), (Lines { "WM_DLOK", "WM_MD5OK", "WM_ExecFail" }));
    EXPECT_EQ(Applied(), "");
    EXPECT_EQ(Version(), "1.0.0.1.eu");
}

TEST_F(UpdateRunTest, AFailingPatchProgramStopsTheRun)
{
    // The program logs its name before it exits with 3, so p1 shows up in the log. The exit code
    // turns into WM_ExecFail, Drive stops before SetNewVersion, and the installed version stays at
    // 1.0.0.1.
    Publish(PatchProgram("p1", 3), PatchProgram("p2"));
    Install("1.0.0.1.eu");
    EXPECT_EQ(Drive(), (Lines { "WM_DLOK", "WM_MD5OK", "WM_ExecFail" }));
    EXPECT_EQ(Applied(), "p1\n");
    EXPECT_EQ(Version(), "1.0.0.1.eu");
}

// Entries the launcher refuses: the version-list box, then the end of the run.
TEST_F(UpdateRunTest, UnusableEntriesEndTheRunWithItsEvent)
{
    // Three entries fail by their name: a way out of the folder, the folder itself, and a
    // subfolder. Their empty MD5 is allowed and so cannot be the cause. The one with a plain name
    // fails by its digest of five characters.
    for (const char* entry : { "DownloadFile=../p1.exe\r\nMD5=", "DownloadFile=p1.exe\r\nMD5=12345",
             "DownloadFile=.\r\nMD5=", "DownloadFile=a/b.exe\r\nMD5=" }) {
        m_sink.Clear();
        std::string text
            = std::string("[Current Version]\r\nVersion=1.0.0.3.eu\r\n[Begin Version]\r\n"
                          "Version=1.0.0.1.eu\r\n[1.0.0.1.eu]\r\nDownloadPath=eu/1\r\n")
            + entry + "\r\nVersion=1.0.0.2.eu\r\n";
        // Loaded over the last case: the entry's keys are replaced.
        m_settings.versionTxtStore.LoadFromMemory(text.data(), text.size());
        Install("1.0.0.1.eu");
        EXPECT_EQ(Drive(), Lines { "WM_UpdateOK" }) << entry;
        Lines lines = m_sink.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "_MessageBox(Version.txt, MSG_VERSION_ERROR, Error, 0)"),
            lines.end())
            << entry;
        EXPECT_EQ(lines.back(), "SetProgressState(1)") << entry;
    }
}

// Runs a command line and gives its exit code, or -1 when the shell did not exit normally, which
// no test expects. For a pipeline this is the code of the last command: with grep at the end, 0
// means that the text was found, whatever verlist returned.
int Shell(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The operators' tool writes the list a run then follows, and finds what the launcher refuses.
TEST_F(UpdateRunTest, VerlistWritesAListTheLauncherFollowsAndChecksOne)
{
    std::string verlist = VERLIST_BINARY;
    std::string root = m_server.Root().string();
    std::string list = m_game / "Version.txt";
    // Each step is written as from-version:path:to-version, the path being relative to the
    // server's root. The tool computes the digests itself, so the run below passes its checks only
    // if they match the served files.
    ASSERT_EQ(Shell("'" + verlist + "' write '" + root + "' '" + list
                  + "' 1.0.0.1.eu:eu/1/p1.exe:1.0.0.2.eu 1.0.0.2.eu:eu/2/p2.exe:1.0.0.3.eu"),
        0);
    std::string text = m_game.Read("Version.txt");
    m_settings.versionTxtStore.LoadFromMemory(text.data(), text.size());
    Install("1.0.0.1.eu");
    EXPECT_EQ(Drive(),
        (Lines { "WM_DLOK", "WM_MD5OK", "WM_ExecOK", "WM_DLOK", "WM_MD5OK", "WM_ExecOK",
            "WM_UpdateOK" }));
    EXPECT_EQ(Applied(), "p1\np2\n");

    // Patches that changed since, and names the launcher refuses.
    m_server.Serve("eu/1/p1.exe", PatchProgram("p1"));
    // p1.exe is served with the bytes it had when the list was written, so the changed p2.exe
    // alone makes the check return 1.
    m_server.Serve("eu/2/p2.exe", "changed");
    EXPECT_EQ(Shell("'" + verlist + "' check '" + list + "' '" + root + "' > /dev/null"), 1);
    // The name that reaches verlist is a\b.exe: C++ turns the double backslash into one, and the
    // single quotes keep the shell from touching it. A backslash counts as a path separator here,
    // so the entry is refused.
    EXPECT_EQ(Shell("'" + verlist + "' write '" + root + "' '" + list
                  + "' '1.0.0.1.eu:eu/1/a\\b.exe:1.0.0.2.eu' 2>/dev/null"),
        1);
    // Written by hand, to give check a name that leads out of the folder without going through
    // write.
    m_game.Write("Bad.txt",
        "[Current Version]\r\nVersion=2\r\n[Begin Version]\r\nVersion=1\r\n"
        "[1]\r\nDownloadPath=eu/1\r\nDownloadFile=../x\r\nMD5=\r\nVersion=2\r\n");
    EXPECT_EQ(Shell("'" + verlist + "' check '" + (m_game / "Bad.txt") + "' '" + root
                  + "' | grep -q 'not a plain file name'"),
        0);
    EXPECT_EQ(Shell("'" + verlist + "' --help > /dev/null"), 0);
}

// Names that would replace a file of the launcher or the game, and versions that do not
// advance: the launcher refuses the entry before fetching anything, and verlist check reports
// the same value.
TEST_F(UpdateRunTest, RefusedNamesAndChainsAgreeWithVerlist)
{
    std::string verlist = VERLIST_BINARY;
    std::string root = m_server.Root().string();
    std::string longName = std::string(242, 'n') + ".sh"; // 245 bytes: ".part.size" reaches 255
    struct Case {
        std::string file;
        std::string version;
        std::string reported; // in verlist's line
    } cases[] = {
        { "Client.exe", "1.0.0.2.eu", "\"Client.exe\"" },
        { "clientupdate", "1.0.0.2.eu", "\"clientupdate\"" },
        { "clientupdate-web", "1.0.0.2.eu", "\"clientupdate-web\"" },
        { "launcher.exe", "1.0.0.2.eu", "\"launcher.exe\"" },
        { "qzP2P.exe", "1.0.0.2.eu", "\"qzP2P.exe\"" },
        { "qzP2Pinfo.txt", "1.0.0.2.eu", "\"qzP2Pinfo.txt\"" },
        { "LumoDev.ini", "1.0.0.2.eu", "\"LumoDev.ini\"" },
        { "Update.inf", "1.0.0.2.eu", "\"Update.inf\"" },
        { "Download", "1.0.0.2.eu", "\"Download\"" },
        { longName + "x", "1.0.0.2.eu", "not a plain file name" },
        { "p1.exe", "1.0.0.1.eu", "Version \"1.0.0.1.eu\" is not higher" },
        { "p1.exe", "1.0.0.0.eu", "Version \"1.0.0.0.eu\" is not higher" },
        { "p1.exe", "", "has no Version" },
    };
    for (const Case& c : cases) {
        m_sink.Clear();
        // The patch is really there and its digest below is right, so only the name or the version
        // can be the reason for the refusal.
        m_server.Serve("eu/1/" + c.file, PatchProgram("p1"));
        std::string text
            = "[Current Version]\r\nVersion=1.0.0.3.eu\r\n[Begin Version]\r\n"
              "Version=1.0.0.1.eu\r\n[1.0.0.1.eu]\r\nDownloadPath=eu/1\r\nDownloadFile="
            + c.file + "\r\nMD5=" + Md5(PatchProgram("p1")) + "\r\nVersion=" + c.version + "\r\n";
        // Loaded over the last case: the entry's keys are replaced.
        m_settings.versionTxtStore.LoadFromMemory(text.data(), text.size());
        Install("1.0.0.1.eu");
        // WM_UpdateOK as the sole event means that no download was finished, and no check or patch
        // program followed.
        EXPECT_EQ(Drive(), Lines { "WM_UpdateOK" }) << c.file << " " << c.version;
        Lines lines = m_sink.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "_MessageBox(Version.txt, MSG_VERSION_ERROR, Error, 0)"),
            lines.end())
            << c.file;
        EXPECT_FALSE(std::filesystem::exists(m_game / (c.file + ".part"))) << "nothing fetched";
        m_game.Write("Listed.txt", text);
        // The F option makes grep take the dots and quotes in the expected text literally.
        EXPECT_EQ(Shell("'" + verlist + "' check '" + (m_game / "Listed.txt") + "' '" + root
                      + "' | grep -qF '" + c.reported + "'"),
            0)
            << c.file << " " << c.version;
    }
    EXPECT_EQ(Applied(), "");
    // The longest name the launcher takes is fine for both.
    m_server.Serve("eu/1/" + longName, PatchProgram("p1"));
    // 245 bytes pass, while the same name with one more letter was refused above: with
    // ".part.size" it would come to 256.
    EXPECT_EQ(Shell("'" + verlist + "' write '" + root + "' '" + (m_game / "Long.txt")
                  + "' 1.0.0.1.eu:eu/1/" + longName + ":1.0.0.2.eu"),
        0);
    EXPECT_EQ(Shell("'" + verlist + "' write '" + root + "' '" + (m_game / "Long.txt")
                  + "' 1.0.0.1.eu:eu/1/Client.exe:1.0.0.2.eu 2>/dev/null"),
        1);
    EXPECT_EQ(Shell("'" + verlist + "' write '" + root + "' '" + (m_game / "Long.txt")
                  + "' 1.0.0.1.eu:eu/1/p1.exe:1.0.0.1.eu 2>/dev/null"),
        1);
}

// The server path is a URL path: a space and a "#" in DownloadPath are escaped.
TEST_F(UpdateRunTest, ADownloadPathIsEncodedLikeTheFileName)
{
    // EncodeUrlPath keeps the slash and makes this eu/a%20b%231. A bare "#" would begin the URL's
    // fragment, which is not sent, so the server would be asked for another path.
    std::filesystem::create_directories(m_server.Root() / "eu/a b#1");
    m_server.Serve("eu/a b#1/p1.exe", PatchProgram("p1"));
    std::string text = "[Current Version]\r\nVersion=1.0.0.2.eu\r\n[Begin Version]\r\n"
                       "Version=1.0.0.1.eu\r\n[1.0.0.1.eu]\r\nDownloadPath=eu/a b#1\r\n"
                       "DownloadFile=p1.exe\r\nMD5="
        + Md5(PatchProgram("p1")) + "\r\nVersion=1.0.0.2.eu\r\n";
    m_settings.versionTxtStore.LoadFromMemory(text.data(), text.size());
    Install("1.0.0.1.eu");
    EXPECT_EQ(Drive(), (Lines { "WM_DLOK", "WM_MD5OK", "WM_ExecOK", "WM_UpdateOK" }));
    EXPECT_EQ(Applied(), "p1\n");
}

// A chain that comes back to a version it has passed stops at the patch that would go back,
// and verlist finds the cycle.
TEST_F(UpdateRunTest, AVersionChainThatComesBackStops)
{
    std::string text
        = "[Current Version]\r\nVersion=1.0.0.3.eu\r\n[Begin Version]\r\n"
          "Version=1.0.0.1.eu\r\n[1.0.0.1.eu]\r\nDownloadPath=eu/1\r\nDownloadFile=p1.exe\r\n"
          "MD5="
        + Md5(PatchProgram("p1"))
        + "\r\nVersion=1.0.0.2.eu\r\n[1.0.0.2.eu]\r\nDownloadPath=eu/2\r\n"
        + "DownloadFile=p2.exe\r\nMD5=" + Md5(PatchProgram("p2")) + "\r\nVersion=1.0.0.1.eu\r\n";
    m_settings.versionTxtStore.LoadFromMemory(text.data(), text.size());
    Install("1.0.0.1.eu");
    EXPECT_EQ(Drive(), (Lines { "WM_DLOK", "WM_MD5OK", "WM_ExecOK", "WM_UpdateOK" }));
    EXPECT_EQ(Applied(), "p1\n");
    EXPECT_EQ(Version(), "1.0.0.2.eu");
    m_game.Write("Cycle.txt", text);
    EXPECT_EQ(Shell(std::string("'") + VERLIST_BINARY + "' check '" + (m_game / "Cycle.txt") + "' '"
                  + m_server.Root().string() + "' | grep -q 'is not higher'"),
        0);
}

// A file of the game that has the patch's name is never replaced; the launcher's own complete
// download, left by a crash, is still its own.
TEST_F(UpdateRunTest, AGameFileIsNeverReplacedButOurOwnPatchIs)
{
    // No record exists yet, so the file counts as the game's and the run ends without fetching
    // anything.
    m_game.Write("p1.exe", "the game's own file");
    Install("1.0.0.1.eu");
    EXPECT_EQ(Drive(), Lines { "WM_UpdateOK" });
    EXPECT_EQ(m_game.Read("p1.exe"), "the game's own file");
    EXPECT_EQ(Applied(), "");

    // A record of the name alone, or of another file than the one now there, covers nothing.
    m_game.Write(".clientupdate-patch", "p1.exe\n");
    EXPECT_EQ(Drive(), Lines { "WM_UpdateOK" });
    m_game.Write("p1.exe", PatchProgram("p1"));
    // The record is made for the real patch, then the file is removed and another written under
    // the same name. The record must therefore identify the file itself, not just its name.
    ASSERT_TRUE(update::RecordOwnFile(u"p1.exe"));
    std::filesystem::remove(m_game / "p1.exe");
    m_game.Write("p1.exe", "a save game made after the record");
    EXPECT_EQ(Drive(), Lines { "WM_UpdateOK" });
    EXPECT_EQ(m_game.Read("p1.exe"), "a save game made after the record");

    // Now the record and the file belong together, as after a crash between download and
    // execution, and both patches go through.
    m_game.Write("p1.exe", PatchProgram("p1"));
    ASSERT_TRUE(update::RecordOwnFile(u"p1.exe"));
    EXPECT_EQ(Drive(),
        (Lines { "WM_DLOK", "WM_MD5OK", "WM_ExecOK", "WM_DLOK", "WM_MD5OK", "WM_ExecOK",
            "WM_UpdateOK" }));
    EXPECT_EQ(Applied(), "p1\np2\n");
    EXPECT_FALSE(std::filesystem::exists(m_game / ".clientupdate-patch")) << "forgotten once run";
}

// A paused download keeps its partial file and sends no event; resumed, it goes on from there:
// the patch arrives whole and hardly a byte comes twice.
TEST_F(UpdateRunTest, APausedDownloadGoesOnFromItsPartialFile)
{
    // The 8 MiB of filler follow the script's exit, so the program still runs as p1, and Publish
    // lists the digest of the whole. The transfer has to last long enough to be caught between 2
    // MiB and its end.
    std::string big = PatchProgram("p1") + std::string(8 << 20, 'b');
    Publish(big, PatchProgram("p2"));
    m_settings.downloadUrl = InternedString::FromUtf8(m_server.Url("logged-paced/"));
    Install("1.0.0.1.eu");
    m_sink.Clear();
    EXPECT_FALSE(m_run->PauseDownload()) << "nothing to pause yet";
    m_run->RunDownload();
    update::CFileDownLoad& downloader = m_run->Downloader();
    for (int i = 0; i < 10000 && downloader.BytesNow() < (2 << 20); ++i) {
        platform::AnswerPendingSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(m_run->PauseDownload());
    EXPECT_TRUE(m_run->DownloadPaused());
    // Read straight after the pause and compared again half a second later: for an HTTP transfer,
    // PauseDownload has to return with the count already settled.
    int64_t pausedAt = downloader.BytesNow();
    EXPECT_GE(pausedAt, 2 << 20);
    EXPECT_LT(pausedAt, static_cast<int64_t>(big.size()));
    EXPECT_EQ(downloader.speed.load(), 0.0f);
    m_run->RunDownload(); // a skin that asks again while paused starts nothing
    for (int i = 0; i < 50; ++i) {
        platform::AnswerPendingSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(downloader.BytesNow(), pausedAt);
    // The count equals the size on disk, so no byte was counted without being written; the resume
    // depends on that.
    EXPECT_EQ(std::filesystem::file_size(m_game / "p1.exe.part"), static_cast<uint64_t>(pausedAt));
    Lines lines = m_sink.Lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                  [](const std::string& line) { return line.rfind("event ", 0) == 0; }),
        0)
        << testing::PrintToString(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "start timer 100 1000"), lines.end())
        << "the progress timer goes on";

    // The loop below repeats the steps of Drive, which cannot be used here: it would clear the
    // sink and start a download instead of resuming one. No event has been sent so far, so seen
    // starts at 0.
    ASSERT_TRUE(m_run->ResumeDownload());
    EXPECT_FALSE(m_run->DownloadPaused());
    size_t seen = 0;
    Lines events;
    for (int step = 0; step < 10; ++step) {
        std::string event = NextEvent(seen);
        events.push_back(event);
        if (event == "WM_DLOK")
            m_run->CheckFileMd5();
        else if (event == "WM_MD5OK")
            m_run->ExecuteFile();
        else if (event == "WM_ExecOK") {
            m_run->SetNewVersion();
            m_run->RunDownload();
        } else
            break;
    }
    while (m_run->Threads().exec && m_run->Threads().exec->IsRunning())
        platform::AnswerPendingSends();
    EXPECT_EQ(events,
        (Lines { "WM_DLOK", "WM_MD5OK", "WM_ExecOK", "WM_DLOK", "WM_MD5OK", "WM_ExecOK",
            "WM_UpdateOK" }));
    EXPECT_EQ(Applied(), "p1\np2\n") << "the resumed patch passed its MD5 check";
    // The file is about 8.4 million bytes, so the limit of a hundredth allows some 84,000 to be
    // sent twice. A restart from the beginning would repeat at least the 2 MiB that had arrived
    // before the pause.
    int64_t sent = m_server.LoggedBytes("p1.exe");
    EXPECT_LT(sent - static_cast<int64_t>(big.size()), static_cast<int64_t>(big.size() / 100))
        << "bytes fetched twice: " << sent - static_cast<int64_t>(big.size());
}

// The P2P downloader (a stand-in) through the link: every outcome ends in its event.
TEST_F(UpdateRunTest, TheP2PDownloaderThroughItsLink)
{
    // With a downloader of this name in the game folder the run tries P2P first; tests without it
    // go over HTTP. The control file tells the test downloader how to behave, and p2p-source.bin
    // is the patch it delivers.
    std::filesystem::copy_file(P2P_STANDIN_BINARY, m_game / "qzP2P.exe");
    m_game.Write("p2p-source.bin", PatchProgram("p1"));
    struct Case {
        const char* mode;
        Lines events;
        bool p2pAtTheEnd;
    } cases[] = {
        { "complete", { "WM_DLOK", "WM_MD5OK", "WM_ExecOK" }, true },
        { "crash", { "WM_DLOK", "WM_MD5OK", "WM_ExecOK" }, true },
        { "garbage", { "WM_DLOK", "WM_MD5OK", "WM_ExecOK" }, true },
        { "late", { "WM_DLOK", "WM_MD5OK", "WM_ExecOK" }, true },
        { "fail", { "WM_DLFail" }, true },
        // Failure said by the exit code alone (no room for a status file): not restarted.
        { "exit5", { "WM_DLFail" }, true },
        { "http", { "WM_DLOK", "WM_MD5OK", "WM_ExecOK" }, false },
        { "never", { "WM_DLOK", "WM_MD5OK", "WM_ExecOK" }, false },
    };
    for (const Case& c : cases) {
        // One patch is enough: the list ends at 1.0.0.2 for this test.
        std::string list = "[Current Version]\r\nVersion=1.0.0.2.eu\r\n";
        m_settings.versionTxtStore.LoadFromMemory(list.data(), list.size());
        std::filesystem::remove(m_game / "applied.log");
        std::filesystem::remove(m_game / "p2p-starts.txt");
        m_game.Write("p2p-control.txt", c.mode);
        Install("1.0.0.1.eu");
        Lines events = Drive();
        // Drops what follows the expected events, such as the closing WM_UpdateOK of a successful
        // run. A list that is too short keeps its length and fails the comparison.
        events.resize(std::min<size_t>(events.size(), c.events.size()));
        EXPECT_EQ(events, c.events) << c.mode;
        // True while P2P stays in charge, even after a failure; false once the patch was handed to
        // the HTTP transfer, as in the last two cases.
        EXPECT_EQ(m_run->P2PMode().load(), c.p2pAtTheEnd) << c.mode;
        Lines lines = m_sink.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "stop timer 100"), lines.end())
            << c.mode << ": the progress timer ends with the download";
        if (c.events.size() == 3) {
            EXPECT_EQ(Applied(), "p1\n") << c.mode;
        }
        // The three lines hold the amount, the speed and the status. Empty ones parse as no
        // figures, so the next start cannot pick up old values.
        EXPECT_EQ(m_game.Read("qzP2Pinfo.txt"), "\n\n\n") << c.mode << ": reset after its end";
        m_run->Threads().p2pLink.reset();
        if (std::string(c.mode) == "complete") {
            // Arguments as a vector: the folder twice, torrent, base address, 15000, -1.
            std::string folder = m_game.Path().string() + "/";
            // Then the reserve the downloader must leave (the list gives no Size here).
            EXPECT_EQ(m_game.Read("p2p-args.txt"),
                folder + "\n" + folder + "\np1.exe.torrent\n" + m_server.Url("files/")
                    + "eu/1/\n15000\n-1\n--reserve\n"
                    + std::to_string(m_run->Downloader().ReserveBytes(folder)) + "\n");
        }
    }
    m_run->Threads().p2pLink.reset();
}

// A torrent made for another file (the patch was replaced, the torrent not made again): the
// P2P copy fails its check, and the patch comes over HTTP the next time, not from P2P again.
TEST_F(UpdateRunTest, APatchThatP2PDeliveredWrongComesOverHttpNext)
{
    std::filesystem::copy_file(P2P_STANDIN_BINARY, m_game / "qzP2P.exe");
    // A program that would run without trouble but has another digest than the list's. "stale"
    // missing from the log therefore shows that the check held it back.
    m_game.Write("p2p-source.bin", PatchProgram("stale"));
    m_game.Write("p2p-control.txt", "complete");
    std::string list = "[Current Version]\r\nVersion=1.0.0.2.eu\r\n";
    m_settings.versionTxtStore.LoadFromMemory(list.data(), list.size());
    Install("1.0.0.1.eu");
    Lines events = Drive();
    m_run->Threads().p2pLink.reset();
    // The first pair of events is the P2P copy, which arrives but is not verified, so Drive asks
    // for the patch again. The second pair is the HTTP copy, which is run.
    EXPECT_EQ(events,
        (Lines { "WM_DLOK", "WM_MD5OK", "WM_DLOK", "WM_MD5OK", "WM_ExecOK", "WM_UpdateOK" }));
    EXPECT_EQ(Applied(), "p1\n");
    EXPECT_FALSE(m_run->P2PMode().load());
}

// The downloader fails on a full disk: the player is told so, as by the HTTP transfer.
TEST_F(UpdateRunTest, AP2PFailureOnAFullDiskSaysSo)
{
    std::filesystem::copy_file(P2P_STANDIN_BINARY, m_game / "qzP2P.exe");
    m_game.Write("p2p-source.bin", PatchProgram("p1"));
    std::filesystem::path p2p = m_game / "Download/p2p";
    // The folder has to exist before something can be mounted on it. The rest of the game folder
    // keeps its space: the small disk covers the P2P folder alone.
    std::filesystem::create_directories(p2p);
    if (::mount("tmpfs", p2p.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a tmpfs cannot be mounted here";
    {
        std::ofstream fill(p2p / "filled", std::ios::binary);
        std::string block(4096, 'x');
        // Up to 64 blocks of 4 KiB, 256 KiB in all, for a disk of 64 KiB: the writes fail long
        // before the loop ends. The stream is closed with its block, before the run starts.
        for (int i = 0; i < 64 && fill.write(block.data(), block.size()); ++i) { }
    }
    std::string list = "[Current Version]\r\nVersion=1.0.0.2.eu\r\n";
    m_settings.versionTxtStore.LoadFromMemory(list.data(), list.size());
    m_game.Write("p2p-control.txt", "fail");
    Install("1.0.0.1.eu");
    Lines events = Drive();
    // The link goes before the unmount, since a file system with files still open on it is busy
    // and cannot be unmounted.
    m_run->Threads().p2pLink.reset();
    ::umount(p2p.c_str());
    // The event is the same as for other P2P failures; the box is what tells the player about the
    // disk.
    EXPECT_EQ(events, Lines { "WM_DLFail" });
    Lines lines = m_sink.Lines();
    EXPECT_NE(
        std::find_if(lines.begin(), lines.end(),
            [](const std::string& line) { return line.rfind("_MessageBox(Disk space, ", 0) == 0; }),
        lines.end())
        << testing::PrintToString(lines);
}

// Pausing and resuming a P2P download never wait for the downloader on the window's thread:
// the downloader below takes 2 s to end its session. After a hand-back to HTTP, the pause
// pauses that transfer.
TEST_F(UpdateRunTest, P2PPauseAndResumeNeverWaitForTheDownloader)
{
    std::filesystem::copy_file(P2P_STANDIN_BINARY, m_game / "qzP2P.exe");
    m_game.Write("p2p-source.bin", PatchProgram("p1"));
    m_game.Write("p2p-control.txt", "linger");
    std::string list = "[Current Version]\r\nVersion=1.0.0.2.eu\r\n";
    m_settings.versionTxtStore.LoadFromMemory(list.data(), list.size());
    Install("1.0.0.1.eu");
    m_sink.Clear();
    m_run->RunDownload();
    // Waits up to ten seconds or so for status 2, which the downloader reports while it works, so
    // that the pause meets a running session.
    for (int i = 0; i < 1000 && m_run->P2PStatus().status.load() != 2; ++i) {
        platform::AnswerPendingSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(m_run->P2PStatus().status.load(), 2);
    ASSERT_TRUE(m_run->PauseDownload());
    EXPECT_FALSE(std::filesystem::exists(m_game / "p2p-ended.txt"))
        << "the pause waited for the downloader to end";
    EXPECT_TRUE(m_run->P2PMode().load()) << "a paused P2P download still shows its percent";
    // The first session is left to end before the resume, so the second line in p2p-starts.txt is
    // a new start.
    for (int i = 0; i < 1000 && !std::filesystem::exists(m_game / "p2p-ended.txt"); ++i) {
        platform::AnswerPendingSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(m_run->ResumeDownload());
    size_t seen = 0;
    EXPECT_EQ(NextEvent(seen), "WM_DLOK");
    EXPECT_EQ(m_game.Read("p2p-starts.txt"), "start\nstart\n") << "started again on resume";
    // WM_DLOK can come before the link's thread is done, and that thread may still need an answer
    // to a send, so the link is destroyed only after it has stopped.
    while (m_run->Threads().p2pLink->IsRunning())
        platform::AnswerPendingSends();
    m_run->Threads().p2pLink.reset();

    // Handed back to HTTP: the pause stops that transfer, the resume goes on from its file.
    std::string big = PatchProgram("p1") + std::string(6 << 20, 'b');
    Publish(big, PatchProgram("p2"));
    m_settings.downloadUrl = InternedString::FromUtf8(m_server.Url("logged-paced/"));
    m_settings.versionTxtStore.LoadFromMemory(list.data(), list.size());
    std::filesystem::remove(m_game / "p2p-starts.txt");
    m_game.Write("p2p-control.txt", "http");
    m_sink.Clear();
    m_run->RunDownload();
    update::CFileDownLoad& downloader = m_run->Downloader();
    // Both conditions are needed: P2P must have given up, and at least 1 MiB must have come over
    // HTTP, or the pause would not meet the transfer meant here.
    for (int i = 0; i < 10000 && (m_run->P2PMode().load() || downloader.BytesNow() < (1 << 20));
         ++i) {
        platform::AnswerPendingSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(m_run->PauseDownload()) << "the HTTP transfer after the hand-back";
    for (int i = 0; i < 150; ++i) { // it stops within a second
        platform::AnswerPendingSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Unlike in the pure HTTP case, the count is read only after a second and a half, because this
    // pause does not wait for the transfer to end. Half a second later it must be unchanged.
    int64_t pausedAt = downloader.BytesNow();
    for (int i = 0; i < 50; ++i) {
        platform::AnswerPendingSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(downloader.BytesNow(), pausedAt);
    EXPECT_LT(pausedAt, static_cast<int64_t>(big.size()));
    ASSERT_TRUE(m_run->ResumeDownload());
    seen = 0;
    EXPECT_EQ(NextEvent(seen), "WM_DLOK");
    // The patch has its final name as soon as WM_DLOK is sent. The size shows that the resumed
    // part completed the file.
    EXPECT_EQ(std::filesystem::file_size(m_game / "p1.exe"), big.size());
    while (m_run->Threads().p2pLink->IsRunning())
        platform::AnswerPendingSends();
    m_run->Threads().p2pLink.reset();
}

// While it works, the downloader's figures are what the scripts read.
TEST_F(UpdateRunTest, P2PFiguresAndEmptyLines)
{
    std::filesystem::copy_file(P2P_STANDIN_BINARY, m_game / "qzP2P.exe");
    m_game.Write("p2p-source.bin", PatchProgram("p1"));
    m_game.Write("p2p-control.txt", "progress");
    Install("1.0.0.1.eu");
    m_run->RunDownload();
    for (int i = 0; i < 500 && m_run->P2PStatus().status.load() != 2; ++i) {
        platform::AnswerPendingSends();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(m_run->P2PStatus().downloadedAmount.load(), 52);
    // 31.5 has an exact binary form, so comparing for equality is sound here.
    EXPECT_EQ(m_run->P2PStatus().speed.load(), 31.5);
    EXPECT_TRUE(m_run->P2PMode().load());
    m_game.Write("stop.txt", "");
    size_t seen = 0;
    EXPECT_EQ(NextEvent(seen), "WM_DLOK");
    while (m_run->Threads().p2pLink->IsRunning())
        platform::AnswerPendingSends();
    m_run->Threads().p2pLink.reset();
    update::P2PStatusRead none = update::ParseP2PStatus("\n\n");
    EXPECT_FALSE(none.downloadedAmount || none.speed || none.status) << "empty lines give nothing";
    // Whole numbers beyond 32 bits are held at the limits: 99999999999 becomes 2147483647, and its
    // negative -2147483648. A speed that is not finite is left out instead.
    update::P2PStatusRead read = update::ParseP2PStatus("99999999999\ninf\n-99999999999\n");
    EXPECT_EQ(read.downloadedAmount, INT32_MAX);
    EXPECT_FALSE(read.speed) << "infinity is no figure";
    EXPECT_EQ(read.status, INT32_MIN);
}

// Plain functions without server or folder, hence no fixture.
TEST(UpdateRunRules, VersionsNamesDigestsAndAddresses)
{
    auto compare = [](const char16_t* a, const char16_t* b) {
        return update::CompareVersions(config::ParseVersion(a), config::ParseVersion(b));
    };
    // 65537 is 65536 + 1, so cut to 16 bits it would be 1 and the two versions would look equal.
    EXPECT_GT(compare(u"1.0.0.65537", u"1.0.0.1"), 0) << "full integers, not 16 bits";
    EXPECT_GT(compare(u"17.0.0.0", u"1.0.0.0"), 0);
    // The suffix has no part in the comparison; the region is judged separately.
    EXPECT_EQ(compare(u"5.0.8.2345.eneu", u"5.0.8.2345.de"), 0);
    EXPECT_LT(compare(u"5.0.8.2345", u"5.0.8.2346"), 0);
    // Dots inside a name are harmless: a..b is plain, while a name that is nothing but one or two
    // dots means a folder.
    for (const char16_t* name : { u"p.exe", u"patch 1.bin", u"a..b" })
        EXPECT_TRUE(update::IsPlainFileName(name)) << base::ToUtf8(name);
    for (const char16_t* name : { u"", u".", u"..", u"a/b", u"a\\b", u"a\nb" })
        EXPECT_FALSE(update::IsPlainFileName(name)) << base::ToUtf8(name);
    EXPECT_FALSE(update::IsPlainFileName(std::u16string(256, u'a')));
    std::string digest;
    // Spaces around the digest are dropped and capitals made small, so it can be compared as text.
    EXPECT_TRUE(update::ReadDigest(u" D41D8CD98F00B204E9800998ECF8427E ", digest));
    EXPECT_EQ(digest, "d41d8cd98f00b204e9800998ecf8427e");
    // An empty value is accepted and means that the list gives no digest; it is not an error like
    // a malformed one.
    EXPECT_TRUE(update::ReadDigest(u"", digest));
    EXPECT_EQ(digest, "");
    // 31 characters, one short. The next two have the full 32 and fail by a character that is no
    // hexadecimal digit, the last one outside ASCII.
    EXPECT_FALSE(update::ReadDigest(u"d41d8cd98f00b204e9800998ecf8427", digest));
    EXPECT_FALSE(update::ReadDigest(u"g41d8cd98f00b204e9800998ecf8427e", digest));
    EXPECT_FALSE(update::ReadDigest(u"d41d8cd98f00b204e9800998ecf8\u00f7e7e", digest));
    EXPECT_EQ(digest, "") << "a refused digest keeps nothing";
    // A missing scheme becomes http and a missing final slash is added, so that paths can be
    // appended. An address that has both stays as it is, and an empty one stays empty, which means
    // no server.
    EXPECT_EQ(update::ServerAddress(u"10.0.0.1"), u"http://10.0.0.1/");
    EXPECT_EQ(update::ServerAddress(u"https://a/b/"), u"https://a/b/");
    EXPECT_EQ(update::ServerAddress(u""), u"");
}

} // namespace
