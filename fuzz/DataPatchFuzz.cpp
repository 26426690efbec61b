// libFuzzer harness for the data patch: the bytes are a patch applied, as the launcher applies
// it, to a small game folder (the tree the seed corpus was made from), next to a folder that is
// not the game's. Whatever the patch says: nothing outside the game folder changes, and a
// refused patch leaves the game exactly as it was, with no stage.
#include "install/Applier.h"
#include "install/DataPatch.h"
#include "install/Digests.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

char s_folder[] = "/tmp/cu-data-patch-fuzz-XXXXXX";

// The game's files before the patch: what fuzz/corpus/data_patch was made against.
const std::map<std::string, std::string>& GameFiles()
{
    static const std::map<std::string, std::string> files = [] {
        std::string pattern;
        for (int i = 0; i < 256; ++i)
            pattern += static_cast<char>(i * 7);
        return std::map<std::string, std::string> {
            { "readme.txt", "hello\n" },
            { "data/a.txt", "alpha alpha alpha\n" },
            { "data/b.bin", pattern + pattern },
            { "data/old.txt", "going\n" },
        };
    }();
    return files;
}

std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        std::string path = it->path().lexically_relative(root).generic_string();
        if (it->is_symlink())
            files[path] = "link";
        else if (it->is_regular_file())
            files[path]
                = (std::ostringstream() << std::ifstream(it->path(), std::ios::binary).rdbuf())
                      .str();
        else
            files[path + "/"] = "";
    }
    return files;
}

void RemoveFolder()
{
    std::error_code error;
    fs::remove_all(s_folder, error);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!mkdtemp(s_folder) || chdir(s_folder) != 0)
        std::abort();
    std::atexit(RemoveFolder);
    fs::create_directories("outside");
    std::ofstream("outside/keep.txt") << "not the game's\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::map<std::string, std::string> outside = Snapshot("outside");
    std::error_code error;
    fs::remove_all("game", error);
    std::map<std::string, std::string> before;
    for (const auto& [path, bytes] : GameFiles()) {
        fs::create_directories(fs::path("game") / fs::path(path).parent_path());
        std::ofstream(fs::path("game") / path, std::ios::binary) << bytes;
    }
    before = Snapshot("game");
    // The index's digest is set to match, so that mutations reach the rules behind it (a
    // wrong digest is refused at once, and is covered by the seeds as they are).
    std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size >= install::kHeaderSize && (data[88] & 1)) {
        uint64_t offset = 0, length = 0;
        for (int i = 7; i >= 0; --i) {
            offset = offset << 8 | data[16 + i];
            length = length << 8 | data[24 + i];
        }
        if (offset <= size && length <= size - offset) {
            install::Digest digest = install::Sha256Of(data + offset, length);
            bytes.replace(56, 32, reinterpret_cast<const char*>(digest.data()), 32);
        }
    }
    std::ofstream("patch.cudp", std::ios::binary) << bytes;

    install::ApplyReport report = install::ApplyDataPatch("game", "patch.cudp", {});
    if (Snapshot("outside") != outside)
        std::abort(); // written outside the game folder
    if (!report.Ok() && Snapshot("game") != before)
        std::abort(); // refused, yet something changed
    return 0;
}
