// Minisign keys and signatures made by the real minisign tool, checked by ours.
#include "update/SignedList.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

namespace {

using testing_support::TempFolder;

int Shell(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class SignedListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (Shell("command -v minisign >/dev/null") != 0)
            GTEST_SKIP() << "the minisign tool is not installed";
        MakeKey("a");
        MakeKey("b");
        m_folder.Write("Version.txt", "[Current Version]\r\nVersion=1.0.0.2\r\n");
    }
    void MakeKey(const std::string& name)
    {
        ASSERT_EQ(Shell("cd '" + m_folder.Path().string() + "' && minisign -G -W -p " + name
                      + ".pub -s " + name + ".key >/dev/null"),
            0);
    }
    // Signs Version.txt; `legacy` makes the older, not pre-hashed kind.
    void Sign(const std::string& key, const std::string& comment, bool legacy = false)
    {
        ASSERT_EQ(
            Shell("cd '" + m_folder.Path().string() + "' && minisign -S " + (legacy ? "-l " : "")
                + "-s " + key + ".key -m Version.txt -t '" + comment + "' >/dev/null"),
            0);
    }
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
    Sign("b", kComment);
    auto verdict = Verify("ab");
    ASSERT_EQ(Reason(verdict), "accepted");
    const auto& info = std::get<update::SignedListInfo>(verdict);
    EXPECT_EQ(info.listVersion, 7u);
    EXPECT_EQ(info.expires, 1935630121);
    EXPECT_EQ(info.file, "Version.txt");
    // The key id as minisign prints it in the key file's comment (without leading zeros).
    std::string id = update::KeyIdText(info.keyId);
    id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
    EXPECT_NE(m_folder.Read("b.pub").find("public key " + id + "\n"), std::string::npos) << id;
}

TEST_F(SignedListTest, EveryTamperingIsRefused)
{
    Sign("a", kComment);
    std::string list = m_folder.Read("Version.txt");
    std::string signature = m_folder.Read("Version.txt.minisig");
    std::string changed = list;
    changed[20] ^= 1;
    std::string comment = signature;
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
    Sign("a", kComment, true);
    EXPECT_NE(Reason(Verify("a")).find("pre-hashed"), std::string::npos);
    Sign("a", "list_version:7 file:Version.txt");
    EXPECT_NE(Reason(Verify("a")).find("lacks"), std::string::npos);
}

TEST_F(SignedListTest, KeyFilesAndTheRollbackRecord)
{
    EXPECT_FALSE(update::ParsePublicKeys("untrusted comment: x\nZ2FyYmFnZQ==\n"));
    EXPECT_FALSE(update::ParsePublicKeys("garbage"));
    EXPECT_FALSE(update::ParsePublicKeys(""));

    std::string path = m_folder / "lists";
    update::KeyId a { 1, 2, 3, 4, 5, 6, 7, 8 }, b { 8, 7, 6, 5, 4, 3, 2, 1 };
    {
        update::ListVersions versions(path);
        EXPECT_EQ(versions.Highest(a), 0u);
        EXPECT_TRUE(versions.Accept(a, 5));
        EXPECT_TRUE(versions.Accept(b, 2));
        EXPECT_TRUE(versions.Accept(a, 3)); // lower: kept at 5
    }
    update::ListVersions again(path);
    EXPECT_EQ(again.Highest(a), 5u);
    EXPECT_EQ(again.Highest(b), 2u);
    m_folder.Write("lists", "damaged\n\x01\x02");
    EXPECT_EQ(update::ListVersions(path).Highest(a), 0u);
}

} // namespace
