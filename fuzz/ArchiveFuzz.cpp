// libFuzzer harness for the skin archive: the bytes become "fuzz.res" in a private folder and
// every entry it names is read through the resource lookup, with and without the password.
#include "resources/ZipResource.h"

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Names of the archive's entries as libzip lists them (at most a few).
std::vector<std::string> EntryNames()
{
    std::vector<std::string> names;
    int error = 0;
    zip_t* archive = zip_open("fuzz.res", ZIP_RDONLY, &error);
    if (!archive)
        return names;
    zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count && i < 8; ++i)
        if (const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), 0))
            names.emplace_back(name);
    zip_discard(archive);
    return names;
}

char s_folder[] = "/tmp/cu-archive-fuzz-XXXXXX";

void RemoveFolder()
{
    std::remove("fuzz.res");
    rmdir(s_folder);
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
    std::FILE* file = std::fopen("fuzz.res", "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::vector<std::string> names = EntryNames();
    names.push_back("Main.nut");
    for (const char* password : { "qzpack-mirtel385", "" }) {
        resources::CZipResource resources;
        resources.AddSource(InternedString(u"fuzz"), std::string(password));
        for (const std::string& name : names)
            if (auto stream = resources.Open(InternedString::FromUtf8(name)))
                resources.Release(std::move(stream));
    }
    return 0;
}
