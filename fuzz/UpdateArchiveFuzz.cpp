// libFuzzer harness for the update archive: the bytes become "Update.inf" in a private folder;
// its members are listed and read as updinf and the launcher do, and install.ini is replaced
// as a country change does. A rewrite must give an archive that opens and holds the new
// install.ini as its last member.
#include "config/UpdateArchive.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kPassword = "fuzz";
char s_folder[] = "/tmp/cu-update-archive-fuzz-XXXXXX";

void RemoveFolder()
{
    std::error_code error;
    std::filesystem::remove_all(s_folder, error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!mkdtemp(s_folder) || chdir(s_folder) != 0)
        std::abort();
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* file = std::fopen("Update.inf", "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    std::vector<config::MemberInfo> members;
    config::ListMembers("Update.inf", kPassword, members);
    config::UpdateArchive archive;
    if (archive.Open("Update.inf", kPassword)) {
        std::vector<std::string> names = archive.Names();
        for (size_t i = 0; i < names.size() && i < 8; ++i) {
            std::string bytes;
            archive.ReadAt(i, bytes);
        }
        std::string bytes;
        archive.Read("install.ini", bytes);
        archive.Close();
    }

    const std::string install = "[BOOT]\r\nselect=de\r\nfirst=0\r\n";
    if (config::ReplaceArchiveMember("Update.inf", kPassword, "install.ini", install)
        == config::ArchiveWrite::Written) {
        config::UpdateArchive written;
        std::string bytes;
        if (!written.Open("Update.inf", kPassword) || written.Names().empty()
            || written.Names().back() != "install.ini"
            || !written.ReadAt(written.Names().size() - 1, bytes) || bytes != install)
            std::abort();
    }
    return 0;
}
