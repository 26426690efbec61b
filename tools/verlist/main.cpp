// verlist: writes the version list Version.txt for a folder of patches, and checks one against
// the patches it names, with the launcher's own rules.
#include "DataPatches.h"
#include "Torrents.h"
#include "base/Charset.h"
#include "common/Options.h"
#include "config/IniFile.h"
#include "config/Version.h"
#include "platform/FileSystem.h"
#include "update/Md5Checksum.h"
#include "update/PatchGuard.h"
#include "update/SignedList.h"
#include "update/UpdateRun.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// Turns command-line arguments into one of four jobs on a version list: writing, checking, signing
// or making data patches. main looks at the first argument and hands the whole argument vector to
// Write, Sign or Delta, while for check it takes the options out itself. Write and Check share
// RefusedName and Advances, so a list is held to the same naming and ordering rules when it is
// made and when it is read back. Sign puts a .minisig beside the list through the external
// minisign tool, and CheckSignature later reads that same file. The jobs share no state in memory,
// only the files on disk, so a list has to be written before it is signed, and signed again after
// each change. Exit codes are 0 for success, 1 for a refusal or a problem found, and 2 for wrong
// usage.
extern char** environ;

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the arguments were
// wrong. The text is itself the format string and no values follow it, so a percent sign added to
// it must be doubled. It also repeats limits and defaults set in the code, such as the step of
// 1000 in Sign and the channel "live"; change both together.
void Usage(std::FILE* out)
{
    std::fprintf(out,
        "usage: verlist write PATCHROOT OUTPUT FROM:PATH/FILE:TO... [--current V] [--begin V]\n"
        "                     [--previous V] [--torrent --web-seed URL... [--tracker URL...]\n"
        "                     [--v1-only]]\n"
        "       verlist check VERSIONTXT PATCHROOT [--pub VERSIONPUB [--channel NAME]]\n"
        "       verlist sign VERSIONTXT --key SECRETKEY --list-version N --expires DATE\n"
        "                    [--channel NAME] [--force]\n"
        "       verlist delta OLDDIR NEWDIR PATCHFILE [--from V] [--to V] [--memory MIB]\n"
        "                     [--level N]\n"
        "       verlist delta --apply FOLDER PATCHFILE\n"
        "\n"
        "write  writes the version list OUTPUT (Version.txt) for the patches given as\n"
        "       FROM:PATH/FILE:TO, each the patch that takes an installation from version FROM\n"
        "       to version TO, found as PATCHROOT/PATH/FILE (PATH is its DownloadPath on the\n"
        "       server, FILE its DownloadFile). Each patch's section gets DownloadPath,\n"
        "       DownloadFile, its MD5 and SHA256 digests, its Size in bytes and Version.\n"
        "       [Current Version] defaults to the\n"
        "       last TO, [Begin Version] to the first FROM, [Pren Version] to the begin version.\n"
        "       Refused as the launcher refuses them: names of the launcher's, the game's and\n"
        "       their helpers' files, names too long for \"<name>.part.size\", and patches whose\n"
        "       TO is not higher than their FROM. --torrent also writes FILE.torrent beside\n"
        "       each patch for the P2P downloader: a hybrid (v1 and v2) torrent whose web seeds\n"
        "       are the patch servers' base addresses given with --web-seed (the addresses the\n"
        "       launcher downloads from; PATH is added), with the trackers given. --v1-only\n"
        "       writes v1 torrents instead, for BitTorrent clients that cannot read v2 ones.\n"
        "check  reads VERSIONTXT and reports every entry the launcher would reject (with the\n"
        "       value it rejects), entries without a digest, versions that do not advance or\n"
        "       come back in a cycle, every patch under PATCHROOT whose digest does not\n"
        "       match, and every FILE.torrent beside a patch that does not describe it (name,\n"
        "       size, piece hashes); exits with 1 if there is any. With --pub it also checks the\n"
        "       signature VERSIONTXT.minisig against the public keys of VERSIONPUB as the\n"
        "       launcher does, and says which rule a list would fail: no signature, not the\n"
        "       game's key, changed on its way (signature, trusted comment, file name), another\n"
        "       channel than NAME (default live), or expired.\n"
        "sign   signs VERSIONTXT with the minisign tool and the secret key SECRETKEY, writing\n"
        "       VERSIONTXT.minisig with the trusted comment \"list_version:N expires:DATE\n"
        "       file:NAME channel:CHANNEL\" that the launcher requires (DATE as\n"
        "       YYYY-MM-DDTHH:MM:SSZ, UTC; CHANNEL as --channel, default live: a game follows\n"
        "       the channel of [Update] Channel in its LumoDev.ini and keeps one counter per\n"
        "       channel). Where VERSIONTXT.minisig already lies beside the list, N must be\n"
        "       higher than its list version on the same channel and at most 1000 above it\n"
        "       (--force signs anyway: a list version too high locks every player out until a\n"
        "       higher one). Prints what it signed. minisign asks for the key's password when\n"
        "       it has one.\n"
        "delta  writes the data patch PATCHFILE that turns the tree OLDDIR into the tree NEWDIR\n"
        "       (from version --from to version --to): each file added, deleted, changed (a\n"
        "       zstd delta against its old bytes), moved (found by content, or by name with a\n"
        "       delta) or given new permission bits. The launcher applies it itself, checking\n"
        "       every old file first and staging the new ones, so a data patch never runs as a\n"
        "       program. Links and special files are left out (with a warning); a tree holding\n"
        "       a file of the launcher is refused. --memory caps what the compressors use\n"
        "       together, in MiB (default 2048: it sets how many run at once); --level is\n"
        "       zstd's level (default 19). Prints the files per operation and the bytes before\n"
        "       and after. write adds Type=data to the entry of a data patch and refuses one\n"
        "       whose versions are not its entry's; check reports what the launcher would\n"
        "       refuse in its header and index.\n"
        "       --apply applies PATCHFILE to FOLDER as the launcher does (try it on a copy of\n"
        "       the old version before publishing): exits with 1 and says why when refused.\n");
}

// One FROM:PATH/FILE:TO argument, split by ParsePatch. The versions stay as the text typed,
// because `from` becomes a section name and `to` a Version value; they are parsed only for
// comparing, in Advances.
struct Patch {
    std::string from;
    std::string path;
    std::string file;
    std::string to;
};

// Splits at the first and last colon and then at the last slash between them: "1.0:eu/p1.exe:1.1"
// gives from 1.0, path eu, file p1.exe and to 1.1. On false, `patch` may already be partly filled
// and must not be used.
bool ParsePatch(const std::string& text, Patch& patch)
{
    size_t first = text.find(':');
    size_t last = text.rfind(':');
    // With no colon both searches give npos, and with a single colon both give the same position;
    // either way one of the three parts is missing.
    if (first == std::string::npos || first == last)
        return false;
    patch.from = text.substr(0, first);
    std::string location = text.substr(first + 1, last - first - 1);
    patch.to = text.substr(last + 1);
    // Only the last slash separates path from file, so "a/b/p.exe" gives path "a/b". Without a
    // slash the path stays empty, which is allowed; a location ending in a slash leaves the file
    // empty, which the return line turns down.
    size_t slash = location.rfind('/');
    patch.path = slash == std::string::npos ? "" : location.substr(0, slash);
    patch.file = slash == std::string::npos ? location : location.substr(slash + 1);
    return !patch.from.empty() && !patch.to.empty() && !patch.file.empty();
}

// Why the launcher would refuse a DownloadFile value; empty when it takes it.
std::string RefusedName(const std::string& file)
{
    // The length rule comes from the names the launcher derives: 245 bytes plus the 10 of
    // ".part.size" make 255, the usual limit for one file name.
    std::u16string name = base::FromUtf8(file);
    if (!update::IsPlainFileName(name))
        return "not a plain file name of at most 245 bytes (the launcher adds \".part.size\")";
    // An empty result means the name is not reserved; otherwise the text returned is the reason,
    // and it is passed on in the message.
    std::u16string reserved = update::ReservedPatchName(name, u"");
    return reserved.empty() ? std::string() : "the launcher refuses it: " + base::ToUtf8(reserved);
}

// True when `to` is a higher version than `from`, as the launcher orders them.
bool Advances(const std::string& from, const std::string& to)
{
    // The comparison is on parsed versions, not on text, and it is strict: a patch whose two
    // versions compare as equal does not advance.
    return update::CompareVersions(
               config::ParseVersion(base::FromUtf8(to)), config::ParseVersion(base::FromUtf8(from)))
        > 0;
}

// One key of an INI section, ended with CR LF like the section headings that Write puts around it.
std::string Line(const std::string& key, const std::string& value)
{
    return key + "=" + value + "\r\n";
}

// Validates every argument first, then reads the patches one by one while building the list in
// memory, and writes the output last. It works on its own copy of the arguments, since taking the
// options out changes the vector.
int Write(std::vector<std::string> arguments)
{
    std::optional<std::string> current = TakeOption(arguments, "--current");
    std::optional<std::string> begin = TakeOption(arguments, "--begin");
    std::optional<std::string> previous = TakeOption(arguments, "--previous");
    std::vector<std::string> webSeeds, trackers;
    // An option that may be repeated is taken again and again until none is left. This has to
    // happen before the positional arguments are counted and indexed.
    while (std::optional<std::string> seed = TakeOption(arguments, "--web-seed"))
        webSeeds.push_back(*seed);
    while (std::optional<std::string> tracker = TakeOption(arguments, "--tracker"))
        trackers.push_back(*tracker);
    // The seeds, the trackers and --v1-only only reach WriteTorrent, so without --torrent they
    // have no effect.
    bool torrents = TakeFlag(arguments, "--torrent");
    bool v1Only = TakeFlag(arguments, "--v1-only");
    if (torrents && !TorrentsSupported()) {
        std::fprintf(stderr, "verlist: built without libtorrent, --torrent is not available\n");
        return 2;
    }
    // What remains is "write", the root, the output and at least one patch. The minimum of 4 also
    // guarantees that patches.front() and patches.back() exist further down.
    if (arguments.size() < 4) {
        Usage(stderr);
        return 2;
    }
    std::string root = arguments[1];
    std::string output = arguments[2];
    std::vector<Patch> patches;
    // No patch file is opened in this loop, so a mistake in the last argument is reported before
    // any torrent is written.
    for (size_t i = 3; i < arguments.size(); ++i) {
        Patch patch;
        if (!ParsePatch(arguments[i], patch)) {
            std::fprintf(stderr, "verlist: %s is not FROM:PATH/FILE:TO\n", arguments[i].c_str());
            return 2;
        }
        std::string refused = RefusedName(patch.file);
        if (!refused.empty()) {
            std::fprintf(
                stderr, "verlist: DownloadFile \"%s\": %s\n", patch.file.c_str(), refused.c_str());
            return 1;
        }
        if (!Advances(patch.from, patch.to)) {
            std::fprintf(stderr,
                "verlist: the patch %s goes from %s to %s: its version must be higher\n",
                patch.file.c_str(), patch.from.c_str(), patch.to.c_str());
            return 1;
        }
        // The section of a patch is named after its FROM, so a second patch with the same FROM
        // would need a second section of that name. The comparison is on the exact text.
        for (const Patch& earlier : patches) {
            if (earlier.from == patch.from) {
                std::fprintf(stderr, "verlist: two patches start from %s\n", patch.from.c_str());
                return 1;
            }
        }
        patches.push_back(patch);
    }
    // The defaults follow the order of the arguments, which is not sorted: for 1.0 to 1.1 and then
    // 1.1 to 1.2, the current version is 1.2 and the begin version 1.0. With --begin 1.1 and no
    // --previous, [Pren Version] becomes 1.1 as well.
    std::string text = "[Current Version]\r\n"
        + Line("Version", current.value_or(patches.back().to)) + "\r\n[Begin Version]\r\n"
        + Line("Version", begin.value_or(patches.front().from)) + "\r\n[Pren Version]\r\n"
        + Line("Version", previous.value_or(begin.value_or(patches.front().from)));
    for (const Patch& patch : patches) {
        // The slash after the path is added only when there is a path, so a patch directly in the
        // root is looked up as root/file.
        std::string location
            = root + "/" + (patch.path.empty() ? "" : patch.path + "/") + patch.file;
        std::string digest = update::CMD5Checksum::FileMd5(location);
        std::string sha256 = update::FileSha256(location);
        std::error_code error;
        uintmax_t size = std::filesystem::file_size(location, error);
        // An MD5 digest is 32 hexadecimal digits and a SHA-256 digest 64, so any other length
        // means the file could not be hashed. One unreadable patch ends the run before the list is
        // written.
        if (digest.size() != 32 || sha256.size() != 64 || error) {
            std::fprintf(stderr, "verlist: %s cannot be read\n", location.c_str());
            return 1;
        }
        // Torrents are written as the loop goes, unlike the list. When a later patch fails, the
        // torrents of the earlier ones are already on disk while OUTPUT is untouched.
        if (torrents) {
            std::string problem = WriteTorrent(location, patch.path, webSeeds, trackers, v1Only);
            if (!problem.empty()) {
                std::fprintf(stderr, "verlist: %s\n", problem.c_str());
                return 1;
            }
        }
        // A data patch is applied by the launcher itself: its entry says so.
        bool data = IsDataPatchFile(location);
        if (data) {
            // The versions recorded in the data patch must agree with the entry it is about to
            // get, so both are handed over for comparison.
            std::string problem = DataPatchProblem(location, patch.from, patch.to);
            if (!problem.empty()) {
                std::fprintf(stderr, "verlist: %s\n", problem.c_str());
                return 1;
            }
        }
        // Type is written for data patches only; an entry without it stands for a patch that is
        // run as a program, which is how Check reads it too.
        text += "\r\n[" + patch.from + "]\r\n" + Line("DownloadPath", patch.path)
            + Line("DownloadFile", patch.file) + Line("MD5", digest) + Line("SHA256", sha256)
            + Line("Size", std::to_string(size)) + Line("Version", patch.to)
            + (data ? Line("Type", "data") : "");
    }
    // The complete text is handed over in one go, after every patch has passed, so a failure above
    // leaves an existing list as it was.
    if (!platform::WriteFileAtomically(output, text)) {
        std::fprintf(stderr, "verlist: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}

// The signature of the list checked as the launcher checks it, for a game of `channel`; the
// rule it fails and why, or empty.
std::string CheckSignature(
    const std::string& listPath, const std::string& keyPath, const std::string& channel)
{
    // Both files are read up front but judged in order: the key file is reported first, then the
    // list. The list may be at most 16 MiB here.
    std::optional<std::string> keyText
        = platform::ReadRegularFile(keyPath, update::kSignatureFileLimit);
    std::optional<std::string> bytes = platform::ReadRegularFile(listPath, 16 * 1024 * 1024);
    if (!keyText)
        return keyPath + " cannot be read";
    std::optional<std::vector<update::ListKey>> keys = update::ParsePublicKeys(*keyText);
    if (!keys)
        return keyPath + " holds no usable public key";
    if (!bytes)
        return listPath + " cannot be read";
    // `failure` separates a signature that does not exist from one that cannot be read. The first
    // goes on to JudgeSignedList as an empty optional, the second stops here. The message spells
    // out 4 KiB itself, so it has to follow kSignatureFileLimit.
    platform::ReadFailure failure = platform::ReadFailure::None;
    std::optional<std::string> signature
        = platform::ReadRegularFile(listPath + ".minisig", update::kSignatureFileLimit, &failure);
    if (!signature && failure != platform::ReadFailure::Missing)
        return listPath + ".minisig cannot be read (larger than 4 KiB, or not a file)";
    // The verdict depends on the clock: the current time goes in as seconds since 1970, so a list
    // that passes today can be reported as expired later.
    update::ListVerdict verdict = update::JudgeSignedList(
        *bytes, signature, *keys, channel, 0, static_cast<int64_t>(std::time(nullptr)));
    const char* rule = "";
    // Each refusal gets a short phrase, which is put before the detailed reason. There is no
    // default case, so a new ListRefusal value needs its own case here, or its message would start
    // with a bare colon.
    switch (verdict.refusal) {
    case update::ListRefusal::None: {
        const update::SignedListInfo& info = verdict.info;
        std::printf("%s: signed by key %s, list version %llu, channel %s, expires %s\n",
            listPath.c_str(), update::KeyIdText(info.keyId).c_str(),
            static_cast<unsigned long long>(info.listVersion), info.channel.c_str(),
            update::UtcTimeText(info.expires).c_str());
        // Empty means accepted to the caller. The details of the signature are printed just above
        // because Check only prints problems.
        return {};
    }
    case update::ListRefusal::Unsigned:
        rule = "not signed";
        break;
    case update::ListRefusal::OtherKey:
        rule = "not the game's key";
        break;
    case update::ListRefusal::Tampered:
        rule = "changed on its way";
        break;
    case update::ListRefusal::OtherChannel:
        rule = "another channel";
        break;
    case update::ListRefusal::Expired:
        rule = "expired: sign it again with a later --expires";
        break;
    case update::ListRefusal::Rollback:
    case update::ListRefusal::KeyChanged:
    case update::ListRefusal::RecordUnreadable:
        rule = "refused";
        break;
    }
    return std::string(rule) + ": " + verdict.reason;
}

// Runs the minisign tool to sign the list with the trusted comment the launcher requires.
int Sign(std::vector<std::string> arguments)
{
    // All options come out first, so that exactly "sign" and the list remain. Only --channel has a
    // default; key, list version and expiry must be given.
    std::optional<std::string> key = TakeOption(arguments, "--key");
    std::optional<std::string> version = TakeOption(arguments, "--list-version");
    std::optional<std::string> expires = TakeOption(arguments, "--expires");
    std::string channel = TakeOption(arguments, "--channel").value_or("live");
    bool force = TakeFlag(arguments, "--force");
    if (arguments.size() != 2 || !key || !version || !expires) {
        Usage(stderr);
        return 2;
    }
    const std::string& list = arguments[1];
    // At most 18 digits are let through: 999999999999999999 is below 2^63, so std::stoull below
    // can neither overflow nor meet a character it cannot convert.
    if (version->empty() || version->size() > 18
        || version->find_first_not_of("0123456789") != std::string::npos) {
        std::fprintf(
            stderr, "verlist: --list-version %s is not a whole number\n", version->c_str());
        return 2;
    }
    if (!update::ParseUtcTimeText(*expires)) {
        std::fprintf(
            stderr, "verlist: --expires %s is not YYYY-MM-DDTHH:MM:SSZ\n", expires->c_str());
        return 2;
    }
    // The trusted comment is a row of name:value words separated by spaces, so a space or colon
    // inside the channel would break it up.
    if (channel.empty() || channel.find_first_of(" \t\r\n:") != std::string::npos) {
        std::fprintf(stderr, "verlist: --channel \"%s\" must be one word\n", channel.c_str());
        return 2;
    }
    // The list's previous signature: a list version that does not go up, or jumps far ahead
    // (a typing mistake that would lock every player out), is refused unless forced.
    uint64_t number = std::stoull(*version);
    // With no earlier signature, or one whose trusted comment cannot be read, `previous` stays
    // empty and the two checks on the number are skipped, as for a first signing.
    std::optional<std::string> previousText
        = platform::ReadRegularFile(list + ".minisig", update::kSignatureFileLimit);
    std::optional<update::SignedListInfo> previous
        = previousText ? update::ReadTrustedComment(*previousText) : std::nullopt;
    // Each channel has its own counter, so an earlier signature for another channel says nothing
    // about this number.
    if (previous && previous->channel == channel && !force) {
        if (number <= previous->listVersion) {
            std::fprintf(stderr,
                "verlist: --list-version %llu is not higher than %llu, the version of the list "
                "signed before on the channel %s: players who took that list would refuse this "
                "one (--force to sign anyway)\n",
                static_cast<unsigned long long>(number),
                static_cast<unsigned long long>(previous->listVersion), channel.c_str());
            return 1;
        }
        // The numbers are unsigned; the check before this one has made sure that the new one is
        // larger, so the difference cannot wrap round. After list version 41, 42 to 1041 are
        // accepted and 1042 is refused, being 1001 higher.
        if (number - previous->listVersion > 1000) {
            std::fprintf(stderr,
                "verlist: --list-version %llu is more than 1000 above %llu, the list signed "
                "before: every later list would have to be higher (--force to sign anyway)\n",
                static_cast<unsigned long long>(number),
                static_cast<unsigned long long>(previous->listVersion));
            return 1;
        }
    }
    // Only the last part of the path goes into the comment: "out/Version.txt" is signed as
    // file:Version.txt. Renaming the list after signing therefore makes the name differ from the
    // signed one.
    std::string name = std::filesystem::path(list).filename().string();
    std::string comment = "list_version:" + *version + " expires:" + *expires + " file:" + name
        + " channel:" + channel;
    // The arguments go to the tool as separate strings and not through a shell, so the spaces in
    // the comment and in paths need no quoting.
    std::vector<std::string> command { "minisign", "-S", "-s", *key, "-m", list, "-t", comment };
    // These pointers lead into the strings of `command`, which must stay alive and unchanged until
    // the process has been started. The list has to end with a null pointer.
    std::vector<char*> argv;
    for (std::string& argument : command)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp looks the tool up in PATH and returns an error number instead of setting errno.
    // With no file actions given, the child shares this terminal, so minisign can ask for its
    // password there.
    if (posix_spawnp(&pid, "minisign", nullptr, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "verlist: the minisign tool cannot be started (is it installed?)\n");
        return 1;
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended; the loop then waits again.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // A child ended by a signal has no exit code, so it is tested separately and counts as a
    // failure as well.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "verlist: minisign could not sign %s\n", list.c_str());
        return 1;
    }
    // `previous` was read before minisign ran, so it still describes the replaced signature. The
    // joined text is a temporary that lives until the end of this whole statement, which keeps its
    // c_str() valid for printf.
    std::printf("%s: signed as list version %s of the channel %s, expires %s%s\n", list.c_str(),
        version->c_str(), channel.c_str(), expires->c_str(),
        previous ? (" (before: list version " + std::to_string(previous->listVersion)
            + " of the channel " + previous->channel + ")")
                       .c_str()
                 : "");
    return 0;
}

// Goes through the whole list and reports each problem found instead of stopping at the first;
// only an unreadable list ends it early. GetText reads from the section selected last, so every
// group of reads needs its own SelectSection before it.
int Check(const std::string& listPath, const std::string& root,
    const std::optional<std::string>& keyPath, const std::string& channel)
{
    config::IniFile list;
    if (!list.Load(listPath)) {
        std::fprintf(stderr, "verlist: cannot read %s\n", listPath.c_str());
        return 1;
    }
    int problems = 0;
    // Every finding has to go through here, because the count decides both the closing message and
    // the exit code.
    auto report = [&](const std::string& section, const std::string& what) {
        std::printf("[%s] %s\n", section.c_str(), what.c_str());
        ++problems;
    };
    auto quoted = [](const std::u16string& value) { return "\"" + base::ToUtf8(value) + "\""; };
    // [Pren Version] is not among the required sections, so a list without it passes.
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
        // Sections without a DownloadPath are not treated as patches; this is how the three
        // version sections drop out.
        if (path.empty())
            continue;
        std::string name = base::ToUtf8(section);
        std::u16string file = list.GetText(u"DownloadFile").ToU16String();
        std::u16string md5 = list.GetText(u"MD5").ToU16String();
        std::u16string target = list.GetText(u"Version").ToU16String();
        std::string digest;
        std::string refused = RefusedName(base::ToUtf8(file));
        // Without a usable file name there is nothing to look up, so the rest of the entry is
        // skipped. It is not added to `next` either, so the walk at the end stops when it gets
        // here.
        if (!refused.empty()) {
            report(name, "DownloadFile " + quoted(file) + " is " + refused);
            continue;
        }
        if (!update::ReadDigest(md5, digest)) {
            report(name,
                "MD5 " + quoted(md5) + " is not 32 hexadecimal digits: the launcher refuses it");
            continue;
        }
        std::u16string sha256Text = list.GetText(u"SHA256").ToU16String();
        std::string sha256;
        if (!update::ReadSha256(sha256Text, sha256)) {
            report(name,
                "SHA256 " + quoted(sha256Text)
                    + " is not 64 hexadecimal digits: the launcher refuses it");
            continue;
        }
        // One digest of either kind is enough to avoid this report; when both are present, both
        // are compared with the file below.
        if (digest.empty() && sha256.empty())
            report(name,
                "has no MD5: a patch without a digest runs only when its server states its length");
        // Only an entry that advances becomes a step in `next`; one without a Version, or with one
        // that is not higher, is reported and left out of the chain.
        if (target.empty())
            report(name, "has no Version: the launcher refuses the entry");
        else if (!Advances(name, base::ToUtf8(target)))
            report(name,
                "Version " + quoted(target) + " is not higher than " + quoted(section)
                    + ": the launcher refuses the entry");
        else
            next[section] = target;
        // The file exactly as the launcher requests it and a static server reads the request:
        // a "%41" in a name is sent as an escape, which the server decodes.
        std::string literal = base::ToUtf8(path) + "/" + base::ToUtf8(file);
        std::string served = update::DecodeUrlPath(
            update::EncodeUrlPath(path + u"/") + update::EncodeUrlPath(file));
        // From here on the file is looked up under its decoded name: for a DownloadFile "p%41.exe"
        // that is "pA.exe". The digest, torrent, type and size checks all use this location.
        std::string location = root + "/" + served;
        if (served != literal)
            report(name,
                "\"" + literal + "\" holds a percent escape: the launcher requests it as is, so a "
                    + "server looks for \"" + served + "\"");
        // The MD5 is computed even when the entry has none, because its length also shows whether
        // the file can be read.
        std::string actual = update::CMD5Checksum::FileMd5(location);
        std::error_code missing;
        // Only the first matching problem is reported. A missing file is told apart from an
        // unreadable one, and the SHA-256 is computed only after the MD5 has matched or was
        // absent, which saves a second read of a file already known to be wrong.
        if (actual.size() != 32 && !std::filesystem::exists(location, missing))
            report(name, location + " is not there: the launcher's request finds nothing (404)");
        else if (actual.size() != 32)
            report(name, location + " cannot be read");
        else if (!digest.empty() && actual != digest)
            report(name, location + " has the digest " + actual + ", not " + digest);
        else if (!sha256.empty() && update::FileSha256(location) != sha256)
            report(name, location + " has another SHA-256 than " + sha256);
        if (std::string problem = CheckTorrent(location); !problem.empty())
            report(name, problem);
        std::u16string type = list.GetText(u"Type").ToU16String();
        bool data = IsDataPatchFile(location);
        // An empty Type counts as a program. The size test on `actual` keeps a missing or
        // unreadable file from being reported a second time as not being a data patch. The last
        // branch is reached only when type and content agree on data, and it needs a target
        // version to compare with.
        if (!type.empty() && type != u"data" && type != u"program")
            report(name, "Type " + quoted(type) + " is neither data nor program: the launcher refuses the entry");
        else if (type == u"data" && !data && actual.size() == 32)
            report(name, location + " is not a data patch, and Type=data says it is");
        else if (type != u"data" && data)
            report(name, location + " is a data patch: without Type=data the launcher would run it as a program");
        else if (data && !target.empty())
            if (std::string problem = DataPatchProblem(location, name, base::ToUtf8(target));
                !problem.empty())
                report(name, problem);
        // The size is compared as text, so "0100" does not match a file of 100 bytes. For a
        // missing file file_size gives the largest value of its type instead of throwing, so a
        // stated Size is reported in that case too.
        std::u16string sizeText = list.GetText(u"Size").ToU16String();
        std::error_code error;
        if (!sizeText.empty()
            && base::ToUtf8(sizeText)
                != std::to_string(std::filesystem::file_size(location, error)))
            report(name, location + " is not " + base::ToUtf8(sizeText) + " bytes long");
        // Asked only when --pub is given; without it, an entry lacking SHA256 or Size is not
        // reported for that.
        if (keyPath && (sha256.empty() || sizeText.empty()))
            report(name, "has no SHA256 or Size: a signed list needs both");
    }
    // A signature belongs to the list as a whole, so its problem is reported once, under the
    // made-up section name "signature".
    if (keyPath) {
        std::string problem = CheckSignature(listPath, *keyPath, channel);
        if (!problem.empty())
            report("signature", problem);
    }
    // The chain from the begin version must not come back to a version it has passed.
    list.SelectSection(u"Begin Version");
    // The walk starts at the begin version only, so entries that cannot be reached from it are not
    // followed.
    std::u16string at = list.GetText(u"Version").ToU16String();
    std::set<std::u16string> seen;
    // With 1.0 leading to 1.1 and 1.1 to 1.2, the walk visits 1.0 and 1.1 and ends at 1.2, which
    // has no entry. Versions are matched by their exact text, so a target spelled differently from
    // the next section name ends the walk as well.
    while (next.count(at) != 0) {
        // insert reports false when the version is already in the set; that ends the walk, which
        // could otherwise go round without end.
        if (!seen.insert(at).second) {
            report(base::ToUtf8(at),
                "the chain of versions comes back to " + quoted(at)
                    + ": it would install for ever");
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
    // The program name is dropped, so the command is at index 0 and its own arguments start at 1,
    // as Write and Sign expect.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        Usage(arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    if (arguments[0] == "write")
        return Write(arguments);
    if (arguments[0] == "sign")
        return Sign(arguments);
    if (arguments[0] == "delta")
        return Delta(arguments);
    // The options are removed before counting, so exactly "check", the list and the root must
    // remain. Any other count falls through to the usage text, as an unknown command does. The
    // channel matters only together with --pub, since only CheckSignature uses it.
    if (arguments[0] == "check") {
        std::optional<std::string> keyPath = TakeOption(arguments, "--pub");
        std::string channel = TakeOption(arguments, "--channel").value_or("live");
        if (arguments.size() == 3)
            return Check(arguments[1], arguments[2], keyPath, channel);
    }
    Usage(stderr);
    return 2;
}
