// verlist: writes the version list Version.txt for a folder of patches, and checks one against
// the patches it names, with the launcher's own rules.
#include "base/Charset.h"
#include "common/Options.h"
#include "config/IniFile.h"
#include "platform/FileSystem.h"
#include "config/Version.h"
#include "update/Md5Checksum.h"
#include "update/PatchGuard.h"
#include "update/UpdateRun.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

void Usage(std::FILE* out)
{
    std::fprintf(out,
        "usage: verlist write PATCHROOT OUTPUT FROM:PATH/FILE:TO... [--current V] [--begin V]\n"
        "                     [--previous V]\n"
        "       verlist check VERSIONTXT PATCHROOT\n"
        "\n"
        "write  writes the version list OUTPUT (Version.txt) for the patches given as\n"
        "       FROM:PATH/FILE:TO, each the patch that takes an installation from version FROM\n"
        "       to version TO, found as PATCHROOT/PATH/FILE (PATH is its DownloadPath on the\n"
        "       server, FILE its DownloadFile). Each patch's section gets DownloadPath,\n"
        "       DownloadFile, its MD5 digest and Version. [Current Version] defaults to the\n"
        "       last TO, [Begin Version] to the first FROM, [Pren Version] to the begin version.\n"
        "       Refused as the launcher refuses them: names of the launcher's, the game's and\n"
        "       their helpers' files, names too long for \"<name>.part.size\", and patches whose\n"
        "       TO is not higher than their FROM.\n"
        "check  reads VERSIONTXT and reports every entry the launcher would reject (with the\n"
        "       value it rejects), entries without a digest, versions that do not advance or\n"
        "       come back in a cycle, and every patch under PATCHROOT whose digest does not\n"
        "       match; exits with 1 if there is any.\n");
}

struct Patch {
    std::string from;
    std::string path;
    std::string file;
    std::string to;
};

bool ParsePatch(const std::string& text, Patch& patch)
{
    size_t first = text.find(':');
    size_t last = text.rfind(':');
    if (first == std::string::npos || first == last)
        return false;
    patch.from = text.substr(0, first);
    std::string location = text.substr(first + 1, last - first - 1);
    patch.to = text.substr(last + 1);
    size_t slash = location.rfind('/');
    patch.path = slash == std::string::npos ? "" : location.substr(0, slash);
    patch.file = slash == std::string::npos ? location : location.substr(slash + 1);
    return !patch.from.empty() && !patch.to.empty() && !patch.file.empty();
}

// Why the launcher would refuse a DownloadFile value; empty when it takes it.
std::string RefusedName(const std::string& file)
{
    std::u16string name = base::FromUtf8(file);
    if (!update::IsPlainFileName(name))
        return "not a plain file name of at most 245 bytes (the launcher adds \".part.size\")";
    std::u16string reserved = update::ReservedPatchName(name, u"");
    return reserved.empty() ? std::string() : "the launcher refuses it: " + base::ToUtf8(reserved);
}

// True when `to` is a higher version than `from`, as the launcher orders them.
bool Advances(const std::string& from, const std::string& to)
{
    return update::CompareVersions(
               config::ParseVersion(base::FromUtf8(to)), config::ParseVersion(base::FromUtf8(from)))
        > 0;
}

std::string Line(const std::string& key, const std::string& value)
{
    return key + "=" + value + "\r\n";
}

int Write(std::vector<std::string> arguments)
{
    std::optional<std::string> current = TakeOption(arguments, "--current");
    std::optional<std::string> begin = TakeOption(arguments, "--begin");
    std::optional<std::string> previous = TakeOption(arguments, "--previous");
    if (arguments.size() < 4) {
        Usage(stderr);
        return 2;
    }
    std::string root = arguments[1];
    std::string output = arguments[2];
    std::vector<Patch> patches;
    for (size_t i = 3; i < arguments.size(); ++i) {
        Patch patch;
        if (!ParsePatch(arguments[i], patch)) {
            std::fprintf(stderr, "verlist: %s is not FROM:PATH/FILE:TO\n", arguments[i].c_str());
            return 2;
        }
        std::string refused = RefusedName(patch.file);
        if (!refused.empty()) {
            std::fprintf(stderr, "verlist: DownloadFile \"%s\": %s\n", patch.file.c_str(),
                refused.c_str());
            return 1;
        }
        if (!Advances(patch.from, patch.to)) {
            std::fprintf(stderr,
                "verlist: the patch %s goes from %s to %s: its version must be higher\n",
                patch.file.c_str(), patch.from.c_str(), patch.to.c_str());
            return 1;
        }
        for (const Patch& earlier : patches) {
            if (earlier.from == patch.from) {
                std::fprintf(stderr, "verlist: two patches start from %s\n", patch.from.c_str());
                return 1;
            }
        }
        patches.push_back(patch);
    }
    std::string text = "[Current Version]\r\n"
        + Line("Version", current.value_or(patches.back().to)) + "\r\n[Begin Version]\r\n"
        + Line("Version", begin.value_or(patches.front().from)) + "\r\n[Pren Version]\r\n"
        + Line("Version", previous.value_or(begin.value_or(patches.front().from)));
    for (const Patch& patch : patches) {
        std::string location
            = root + "/" + (patch.path.empty() ? "" : patch.path + "/") + patch.file;
        std::string digest = update::CMD5Checksum::FileMd5(location);
        if (digest.size() != 32) {
            std::fprintf(stderr, "verlist: %s cannot be read\n", location.c_str());
            return 1;
        }
        text += "\r\n[" + patch.from + "]\r\n" + Line("DownloadPath", patch.path)
            + Line("DownloadFile", patch.file) + Line("MD5", digest) + Line("Version", patch.to);
    }
    if (!platform::WriteFileAtomically(output, text)) {
        std::fprintf(stderr, "verlist: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

int Check(const std::string& listPath, const std::string& root)
{
    config::IniFile list;
    if (!list.Load(listPath)) {
        std::fprintf(stderr, "verlist: cannot read %s\n", listPath.c_str());
        return 1;
    }
    int problems = 0;
    auto report = [&](const std::string& section, const std::string& what) {
        std::printf("[%s] %s\n", section.c_str(), what.c_str());
        ++problems;
    };
    auto quoted = [](const std::u16string& value) { return "\"" + base::ToUtf8(value) + "\""; };
    for (const char16_t* required : { u"Current Version", u"Begin Version" }) {
        list.SelectSection(required);
        if (list.GetText(u"Version").IsEmpty())
            report(base::ToUtf8(required), "has no Version");
    }
    // Each patch's start and target, to walk the chain afterwards.
    std::map<std::u16string, std::u16string> next;
    for (const std::u16string& section : list.Sections()) {
        list.SelectSection(InternedString(std::u16string_view(section)));
        std::u16string path = list.GetText(u"DownloadPath").ToU16String();
        if (path.empty())
            continue;
        std::string name = base::ToUtf8(section);
        std::u16string file = list.GetText(u"DownloadFile").ToU16String();
        std::u16string md5 = list.GetText(u"MD5").ToU16String();
        std::u16string target = list.GetText(u"Version").ToU16String();
        std::string digest;
        std::string refused = RefusedName(base::ToUtf8(file));
        if (!refused.empty()) {
            report(name, "DownloadFile " + quoted(file) + " is " + refused);
            continue;
        }
        if (!update::ReadDigest(md5, digest)) {
            report(name, "MD5 " + quoted(md5) + " is not 32 hexadecimal digits: the launcher refuses it");
            continue;
        }
        if (digest.empty())
            report(name, "has no MD5: a patch without a digest runs only when its server states its length");
        if (target.empty())
            report(name, "has no Version: the launcher refuses the entry");
        else if (!Advances(name, base::ToUtf8(target)))
            report(name, "Version " + quoted(target) + " is not higher than " + quoted(section)
                    + ": the launcher refuses the entry");
        else
            next[section] = target;
        std::string location = root + "/" + base::ToUtf8(path) + "/" + base::ToUtf8(file);
        std::string actual = update::CMD5Checksum::FileMd5(location);
        if (actual.size() != 32)
            report(name, location + " cannot be read");
        else if (!digest.empty() && actual != digest)
            report(name, location + " has the digest " + actual + ", not " + digest);
    }
    // The chain from the begin version must not come back to a version it has passed.
    list.SelectSection(u"Begin Version");
    std::u16string at = list.GetText(u"Version").ToU16String();
    std::set<std::u16string> seen;
    while (next.count(at) != 0) {
        if (!seen.insert(at).second) {
            report(base::ToUtf8(at), "the chain of versions comes back to " + quoted(at) + ": it would install for ever");
            break;
        }
        at = next[at];
    }
    if (problems == 0)
        std::printf("%s: every entry is usable\n", listPath.c_str());
    return problems == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        Usage(arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    if (arguments[0] == "write")
        return Write(arguments);
    if (arguments[0] == "check" && arguments.size() == 3)
        return Check(arguments[1], arguments[2]);
    Usage(stderr);
    return 2;
}
