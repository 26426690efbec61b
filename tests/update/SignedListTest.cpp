// Minisign keys and signatures made by the real minisign tool, checked by ours.
#include "update/SignedList.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

namespace {

using testing_support::TempFolder;

// Checks the signed-list code with keys and signatures that the minisign command makes in a
// temporary folder. SetUp creates the key pairs a and b and a small Version.txt, or skips the test
// when the tool is missing. A test calls Sign, which leaves Version.txt.minisig beside the list,
// and then passes list, signature and parsed public keys to VerifyListSignature or
// JudgeSignedList. Each Sign replaces the signature before it, so the file has to be read between
// two calls. The pin store and the expiry times are tested without any signature.
int Shell(const std::string& command)
{
    int status = std::system(command.c_str());
    // A command ended by a signal has no exit code; -1 keeps it from looking like success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SignedListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Skipping in SetUp also keeps the test's body from running, so no test meets missing
        // keys.
        if (Shell("command -v minisign >/dev/null") != 0)
            GTEST_SKIP() << "the minisign tool is not installed";
        MakeKey("a");
        MakeKey("b");
        m_folder.Write("Version.txt", "[Current Version]\r\nVersion=1.0.0.2\r\n");
    }
    // Writes name.pub and name.key. With -W the secret key has no password, so neither this call
    // nor a later Sign stops to ask for one.
    void MakeKey(const std::string& name)
    {
        ASSERT_EQ(Shell("cd '" + m_folder.Path().string() + "' && minisign -G -W -p " + name
                      + ".pub -s " + name + ".key >/dev/null"),
            0);
    }
    // Signs Version.txt; `legacy` makes the older, not pre-hashed kind.
    void Sign(const std::string& key, const std::string& comment, bool legacy = false)
    {
        // The text after -t becomes the trusted comment, which minisign signs along with the list.
        // It stands in single quotes and must not contain one.
        ASSERT_EQ(
            Shell("cd '" + m_folder.Path().string() + "' && minisign -S " + (legacy ? "-l " : "")
                + "-s " + key + ".key -m Version.txt -t '" + comment + "' >/dev/null"),
            0);
    }
    // Each character names one key, so "ab" joins a.pub and b.pub into one text for the parser. A
    // text that cannot be parsed gives an empty list.
    std::vector<update::ListKey> Keys(const std::string& names)
    {
        std::string text;
        for (char name : names)
            text += m_folder.Read(std::string(1, name) + ".pub");
        return update::ParsePublicKeys(text).value_or(std::vector<update::ListKey> {});
    }
    std::variant<update::SignedListInfo, std::string> Verify(const std::string& keys)
    {
        return update::VerifyListSignature(
            m_folder.Read("Version.txt"), m_folder.Read("Version.txt.minisig"), Keys(keys));
    }
    // Turns both outcomes into text, so one comparison can check the verdict and a failure shows
    // the reason.
    static std::string Reason(const std::variant<update::SignedListInfo, std::string>& verdict)
    {
        const std::string* reason = std::get_if<std::string>(&verdict);
        return reason ? *reason : "accepted";
    }

    TempFolder m_folder;
};

const std::string kComment = "list_version:7 expires:2031-05-04T03:02:01Z file:Version.txt";

TEST_F(SignedListTest, AGoodSignatureByEitherKeyGivesItsTrustedFields)
{
    ASSERT_EQ(Keys("ab").size(), 2u);
    // Signed with the second of the two keys, so a verifier that tried only the first would fail
    // here.
    Sign("b", kComment);
    auto verdict = Verify("ab");
    ASSERT_EQ(Reason(verdict), "accepted");
    const auto& info = std::get<update::SignedListInfo>(verdict);
    EXPECT_EQ(info.listVersion, 7u);
    // The expiry in kComment, 2031-05-04 03:02:01 UTC, as seconds since 1970.
    EXPECT_EQ(info.expires, 1935630121);
    EXPECT_EQ(info.file, "Version.txt");
    // The key id as minisign prints it in the key file's comment (without leading zeros).
    std::string id = update::KeyIdText(info.keyId);
    // Drops leading zeros but keeps at least one digit: "0012" becomes "12". For "0000" the search
    // finds nothing, and the minimum with size - 1 leaves "0".
    id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
    EXPECT_NE(m_folder.Read("b.pub").find("public key " + id + "\n"), std::string::npos) << id;
}

TEST_F(SignedListTest, EveryTamperingIsRefused)
{
    Sign("a", kComment);
    std::string list = m_folder.Read("Version.txt");
    std::string signature = m_folder.Read("Version.txt.minisig");
    std::string changed = list;
    // Index 20 is the "e" of "Version=", after the 19 bytes of the first line; flipping its lowest
    // bit makes it "d" and keeps the length.
    changed[20] ^= 1;
    std::string comment = signature;
    // The new text is as long as the old and still well formed, so only the signature over the
    // comment can reveal the change.
    comment.replace(comment.find("list_version:7"), 14, "list_version:9");
    struct Case {
        const char* what;
        std::string list, signature, keys, reason;
    } cases[] = {
        { "one byte of the list", changed, signature, "a", "does not match the list's bytes" },
        { "the trusted comment", list, comment, "a", "trusted comment does not match" },
        { "another key", list, signature, "b", "unknown key" },
        { "not a signature", list, "untrusted comment: x\nnonsense\n", "a",
            "not in the minisign format" },
        { "no signature", list, "", "a", "not in the minisign format" },
    };
    for (const Case& c : cases) {
        auto verdict = update::VerifyListSignature(c.list, c.signature, Keys(c.keys));
        EXPECT_NE(Reason(verdict).find(c.reason), std::string::npos)
            << c.what << ": " << Reason(verdict);
    }
    // The signature itself is genuine here; it is refused for being of the older kind.
    Sign("a", kComment, true);
    EXPECT_NE(Reason(Verify("a")).find("pre-hashed"), std::string::npos);
    // Properly signed, but without an expiry time, which is a required field.
    Sign("a", "list_version:7 file:Version.txt");
    EXPECT_NE(Reason(Verify("a")).find("lacks"), std::string::npos);
}

// The rules the launcher and verlist share, each refusal of its own kind.
TEST_F(SignedListTest, EachRuleRefusesWithItsOwnKind)
{
    using update::ListRefusal;
    // A fixed time, so the expired and unexpired cases do not depend on the day the test runs.
    int64_t now = 1800000000; // 2027-01-15
    struct Case {
        const char* what;
        std::string key, comment;
        bool unsigned_;
        // The channel the game follows. A list that names none passes for "live" and is refused
        // for "beta".
        std::string channel;
        // The highest list version already seen. The list has version 7, so 7 still passes and 8
        // makes it a rollback.
        uint64_t seen;
        ListRefusal refusal;
    } cases[] = {
        { "good", "a", kComment, false, "live", 7, ListRefusal::None },
        { "no signature", "a", kComment, true, "live", 0, ListRefusal::Unsigned },
        { "another key", "b", kComment, false, "live", 0, ListRefusal::OtherKey },
        { "older than seen", "a", kComment, false, "live", 8, ListRefusal::Rollback },
        { "expired", "a", "list_version:7 expires:2026-01-01T00:00:00Z file:Version.txt", false,
            "live", 0, ListRefusal::Expired },
        { "another file", "a", "list_version:7 expires:2031-05-04T03:02:01Z file:Other.txt", false,
            "live", 0, ListRefusal::Tampered },
        { "beta list, live game", "a", kComment + " channel:beta", false, "live", 0,
            ListRefusal::OtherChannel },
        { "beta list, beta game", "a", kComment + " channel:beta", false, "beta", 0,
            ListRefusal::None },
        { "unnamed channel, beta game", "a", kComment, false, "beta", 0,
            ListRefusal::OtherChannel },
    };
    for (const Case& c : cases) {
        Sign(c.key, c.comment);
        // Stays empty for the unsigned case: the signature file exists, but its content is not
        // handed over.
        std::optional<std::string> signature;
        if (!c.unsigned_)
            signature = m_folder.Read("Version.txt.minisig");
        // Only key a is accepted in every case, which makes the list signed with b one of another
        // key.
        update::ListVerdict verdict = update::JudgeSignedList(
            m_folder.Read("Version.txt"), signature, Keys("a"), c.channel, c.seen, now);
        EXPECT_EQ(verdict.refusal, c.refusal) << c.what << ": " << verdict.reason;
    }
}

// The pin: kept in two places, either restoring the other; a copy in the way that is not a
// readable file stops signed updates; an older launcher's record is read as a pin.
TEST_F(SignedListTest, KeyFilesAndThePinKeptTwice)
{
    EXPECT_FALSE(update::ParsePublicKeys("untrusted comment: x\nZ2FyYmFnZQ==\n"));
    EXPECT_FALSE(update::ParsePublicKeys("garbage"));
    EXPECT_FALSE(update::ParsePublicKeys(""));

    using State = update::ListPinStore::State;
    // The folders above the second copy do not exist yet, so Save has to create them.
    std::string game = m_folder / "lists", state = m_folder / "state/clientupdate/lists";
    update::ListPinStore store(game, state);
    update::ListPin pin;
    EXPECT_EQ(store.Load(pin), State::Absent);
    pin.keyIds = { "0102030405060708" };
    pin.highest["live"] = 5;
    pin.highest["beta"] = 2;
    ASSERT_TRUE(store.Save(pin));
    // The second round depends on the first: it removes the state copy and can only load the game
    // copy that the first round restored.
    for (const std::string& copy : { game, state }) {
        std::filesystem::remove(copy);
        update::ListPin read;
        EXPECT_EQ(store.Load(read), State::Pinned) << copy;
        EXPECT_EQ(read.keyIds, pin.keyIds) << copy;
        EXPECT_EQ(read.Highest("live"), 5u) << copy;
        EXPECT_EQ(read.Highest("beta"), 2u) << copy;
        EXPECT_TRUE(std::filesystem::is_regular_file(copy)) << copy << " restored";
    }
    update::ListPin read;
    std::filesystem::remove(game);
    std::filesystem::create_directory(game);
    // The other copy is still good, but it must not hide the one that cannot be read.
    EXPECT_EQ(store.Load(read), State::Unreadable) << "a folder in its place";
    std::filesystem::remove(game);
    m_folder.Write("lists", "damaged\n\x01\x02");
    EXPECT_EQ(store.Load(read), State::Unreadable) << "a damaged copy";
    // The older form has a key id and a number per line and no channel. Both ids are kept, and the
    // larger number, 7, becomes the highest for "live".
    m_folder.Write("lists", "0102030405060708 5\n0807060504030201 7\n");
    // Removes the newer record, so that the older one is all there is to load.
    std::filesystem::remove(state);
    ASSERT_EQ(store.Load(read), State::Pinned) << "an older launcher's record";
    EXPECT_EQ(read.keyIds.size(), 2u);
    EXPECT_EQ(read.Highest("live"), 7u);
}

} // namespace

namespace {

// Expiry times: only times that exist, from the epoch on, and each reads back to its text.
TEST(SignedListTimes, OnlyRealTimesFromTheEpochOn)
{
    for (const char* good : { "2027-06-01T00:00:00Z", "2028-02-29T23:59:59Z", "1970-01-01T00:00:00Z" }) {
        std::optional<int64_t> seconds = update::ParseUtcTimeText(good);
        // Tests whether there is a value, not what it is, so the epoch's 0 seconds passes.
        ASSERT_TRUE(seconds) << good;
        EXPECT_EQ(update::UtcTimeText(*seconds), good);
    }
    // Days that do not exist, a second of 60, a year before 1970, the last second before the
    // epoch, and a one-digit month padded to the right length of 20 characters.
    for (const char* bad : { "2027-02-31T00:00:00Z", "2027-02-29T00:00:00Z", "2027-06-01T00:00:60Z",
             "0027-06-01T00:00:00Z", "1969-12-31T23:59:59Z", "2027-6-01T00:00:00ZZ" })
        EXPECT_FALSE(update::ParseUtcTimeText(bad)) << bad;
}

} // namespace
