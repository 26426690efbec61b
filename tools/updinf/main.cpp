// updinf: builds, lists, reads and changes the encrypted update archive Update.inf.
#include "common/Options.h"
#include "config/UpdateArchive.h"
#include "platform/Settings.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void Usage(std::FILE* out)
{
    std::fprintf(out,
        "usage: updinf build FOLDER ARCHIVE [--password P]\n"
        "       updinf list ARCHIVE [--password P]\n"
        "       updinf extract ARCHIVE MEMBER [OUTPUT] [--password P]\n"
        "       updinf replace ARCHIVE MEMBER FILE [--password P]\n"
        "\n"
        "build    makes ARCHIVE from the files directly in FOLDER (country.ini, install.ini,\n"
        "         Localization.ini, Update_<country>.ini, Version.ini, string_<language>.ini,\n"
        "         serverlist_<country>.ini, ...), in name order, each encrypted with the update\n"
        "         archive password (default: CLIENTUPDATE_UPDATE_PASSWORD).\n"
        "list     prints each member's size and name, in archive order.\n"
        "extract  writes MEMBER (found without regard to case, as the launcher finds it) to\n"
        "         OUTPUT or standard output.\n"
        "replace  writes ARCHIVE anew with MEMBER's contents taken from FILE (the member keeps\n"
        "         its place; a new one is added at the end). The old archive is replaced only\n"
        "         by a complete new one.\n");
}

// The count checks in main expect the option and its value to be gone from the vector, so this has
// to run before them. Without the option, the first 16 characters of the platform's password are
// used; a password given by the caller is used at its full length.
std::string PasswordOption(std::vector<std::string>& arguments)
{
    return TakeOption(arguments, "--password")
        .value_or(platform::UpdateArchivePassword().substr(0, 16));
}

bool ReadFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), {});
    return !in.bad();
}

// Every member of an archive in order; false when one cannot be read in full.
bool ReadAll(const std::string& path, const std::string& password,
    std::vector<std::pair<std::string, std::string>>& members)
{
    // Members are appended as they are read, so after a failure the caller's vector may hold only
    // the first few and must not be written out as an archive.
    config::UpdateArchive archive;
    if (!archive.Open(path, password)) {
        std::fprintf(stderr, "updinf: cannot open %s\n", path.c_str());
        return false;
    }
    std::vector<std::string> names = archive.Names();
    for (size_t i = 0; i < names.size(); ++i) {
        std::string bytes;
        // Reading goes by position rather than by name, which keeps each name paired with the
        // contents stored at the same place in the archive.
        if (!archive.ReadAt(i, bytes)) {
            std::fprintf(stderr, "updinf: member %s cannot be read (wrong password or damaged)\n",
                names[i].c_str());
            return false;
        }
        members.emplace_back(names[i], std::move(bytes));
    }
    return true;
}

// Reads every file into memory before the archive is written, so a file that cannot be read ends
// the command with ARCHIVE untouched.
int Build(const std::string& folder, const std::string& archivePath, const std::string& password)
{
    namespace fs = std::filesystem;
    std::error_code error;
    std::vector<fs::path> files;
    // With an error code given, a folder that cannot be opened yields an empty range instead of an
    // exception. The loop then does nothing and the check after it reports the problem. Subfolders
    // are skipped, not descended into.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    if (error) {
        std::fprintf(stderr, "updinf: %s is not a folder\n", folder.c_str());
        return 1;
    }
    // Directory iteration has no defined order, so sorting makes the member order repeatable. The
    // comparison is by character code, capitals first: Localization.ini, Version.ini, country.ini,
    // install.ini.
    std::sort(files.begin(), files.end());
    std::vector<std::pair<std::string, std::string>> members;
    for (const fs::path& file : files) {
        std::string bytes;
        if (!ReadFile(file.string(), bytes)) {
            std::fprintf(stderr, "updinf: cannot read %s\n", file.c_str());
            return 1;
        }
        members.emplace_back(file.filename().string(), std::move(bytes));
    }
    if (!config::WriteUpdateArchive(archivePath, password, members)) {
        std::fprintf(stderr, "updinf: cannot write %s\n", archivePath.c_str());
        return 1;
    }
    return 0;
}

int List(const std::string& archivePath, const std::string& password)
{
    // Sizes from the members' headers: nothing is inflated, whatever the archive holds.
    std::vector<config::MemberInfo> members;
    if (!config::ListMembers(archivePath, password, members)) {
        std::fprintf(stderr, "updinf: cannot open %s\n", archivePath.c_str());
        return 1;
    }
    // All members are checked before the first line is printed. One that does not open therefore
    // gives an error and exit code 1 with nothing on standard output, not a listing cut short.
    for (const config::MemberInfo& member : members) {
        if (!member.opens) {
            std::fprintf(stderr, "updinf: member %s cannot be read (wrong password or damaged)\n",
                member.name.c_str());
            return 1;
        }
    }
    for (const config::MemberInfo& member : members)
        std::printf(
            "%10llu  %s\n", static_cast<unsigned long long>(member.size), member.name.c_str());
    return 0;
}

// The member is read in full before the output is opened. Opening with "wb" empties an existing
// file, so a missing member or a wrong password must be found first to leave that file as it was.
int Extract(const std::string& archivePath, const std::string& member, const char* output,
    const std::string& password)
{
    config::UpdateArchive archive;
    if (!archive.Open(archivePath, password)) {
        std::fprintf(stderr, "updinf: cannot open %s\n", archivePath.c_str());
        return 1;
    }
    std::string bytes;
    switch (archive.Read(member, bytes)) {
    case config::UpdateArchive::Member::Missing:
        std::fprintf(stderr, "updinf: %s has no member %s\n", archivePath.c_str(), member.c_str());
        return 1;
    case config::UpdateArchive::Member::Unreadable:
        std::fprintf(stderr, "updinf: member %s cannot be read (wrong password or damaged)\n",
            member.c_str());
        return 1;
    case config::UpdateArchive::Member::Read:
        break;
    }
    std::FILE* out = output ? std::fopen(output, "wb") : stdout;
    // Only a failed fopen gets here, so output is not null in the message.
    if (!out) {
        std::fprintf(stderr, "updinf: cannot write %s\n", output);
        return 1;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands
    // before "&& ok" so that the file is closed even after a short write; standard output is left
    // open.
    if (output)
        ok = std::fclose(out) == 0 && ok;
    return ok ? 0 : 1;
}

// Loads the new contents, then every member of the archive, changes one entry in memory and writes
// the whole list again with the same password. One unreadable member stops the command, since the
// rewritten archive would otherwise lose it.
int Replace(const std::string& archivePath, const std::string& member, const std::string& file,
    const std::string& password)
{
    std::string bytes;
    if (!ReadFile(file, bytes)) {
        std::fprintf(stderr, "updinf: cannot read %s\n", file.c_str());
        return 1;
    }
    std::vector<std::pair<std::string, std::string>> members;
    // ReadAll has already printed the reason, so no second message follows.
    if (!ReadAll(archivePath, password, members))
        return 1;
    auto found = std::find_if(
        members.begin(), members.end(), [&](const auto& entry) { return entry.first == member; });
    // Assigning to the entry found keeps its name and its place in the order; only its contents
    // change.
    if (found != members.end())
        found->second = std::move(bytes);
    else
        members.emplace_back(member, std::move(bytes));
    if (!config::WriteUpdateArchive(archivePath, password, members)) {
        std::fprintf(stderr, "updinf: cannot write %s\n", archivePath.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty() || arguments[0] == "--help" || arguments[0] == "-h") {
        // Help that was asked for goes to standard output with exit code 0. A call without
        // arguments is a mistake: standard error and exit code 2, while commands that fail return
        // 1.
        Usage(arguments.empty() ? stderr : stdout);
        return arguments.empty() ? 2 : 0;
    }
    std::string password = PasswordOption(arguments);
    // This reference points into the vector, so it is bound only after PasswordOption has finished
    // changing it. "list A --password P" starts as four strings and must be two here to match the
    // list command.
    const std::string& command = arguments[0];
    if (command == "build" && arguments.size() == 3)
        return Build(arguments[1], arguments[2], password);
    if (command == "list" && arguments.size() == 2)
        return List(arguments[1], password);
    if (command == "extract" && (arguments.size() == 3 || arguments.size() == 4))
        return Extract(arguments[1], arguments[2],
            arguments.size() == 4 ? arguments[3].c_str() : nullptr, password);
    if (command == "replace" && arguments.size() == 4)
        return Replace(arguments[1], arguments[2], arguments[3], password);
    Usage(stderr);
    return 2;
}
