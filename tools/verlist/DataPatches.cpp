// verlist delta, and the checks of a data patch for write and check.
#include "DataPatches.h"

#include "common/Options.h"
#include "install/Applier.h"
#include "install/DataPatch.h"
#include "install/GameFiles.h"
#include "install/Maker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Turns a whole number of MiB into bytes: "512" gives 536870912. The upper bound of 2^24 MiB keeps
// the shifted result at 2^44 or less, and also rejects numbers too long for strtoull, which come
// back as its maximum. Trailing text such as "512M" fails on *end; an empty string needs its own
// test because *end is then zero too. On failure bytes is left unchanged.
bool ParseMemory(const std::string& text, uint64_t& bytes)
{
    char* end = nullptr;
    unsigned long long mib = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end || mib == 0 || mib > (1ull << 24))
        return false;
    bytes = static_cast<uint64_t>(mib) << 20;
    return true;
}

int Apply(const std::string& folder, const std::string& patch)
{
    install::ApplyReport report = install::ApplyDataPatch(folder, patch, {});
    std::printf("%s: %s\n", folder.c_str(), report.Describe().c_str());
    return report.Ok() ? 0 : 1;
}

} // namespace

// Options are taken out first, so the size checks count only "delta" and the paths: four entries
// to make a patch, three with --apply. Returns 2 for wrong usage, 1 for a failed run and 0 for
// success.
int Delta(std::vector<std::string> arguments)
{
    install::MakeOptions options;
    options.fromVersion = TakeOption(arguments, "--from").value_or("");
    options.toVersion = TakeOption(arguments, "--to").value_or("");
    std::optional<std::string> memory = TakeOption(arguments, "--memory");
    std::optional<std::string> level = TakeOption(arguments, "--level");
    bool apply = TakeFlag(arguments, "--apply");
    // Applying returns before --memory and --level are examined, so their values have no effect
    // here.
    if (apply && arguments.size() == 3)
        return Apply(arguments[1], arguments[2]);
    if (apply || arguments.size() != 4) {
        std::fprintf(stderr, "verlist: delta takes OLDDIR NEWDIR PATCHFILE, or --apply OLDDIR PATCHFILE\n");
        return 2;
    }
    if (memory && !ParseMemory(*memory, options.memoryBytes)) {
        std::fprintf(stderr, "verlist: --memory takes a number of MiB\n");
        return 2;
    }
    if (level) {
        char* end = nullptr;
        long value = std::strtol(level->c_str(), &end, 10);
        // Numbers too large for long come back as its limits and fail the range test. Without
        // --level, the default in MakeOptions stands.
        if (level->empty() || *end || value < 1 || value > 22) {
            std::fprintf(stderr, "verlist: --level takes a zstd level from 1 to 22\n");
            return 2;
        }
        options.level = static_cast<int>(value);
    }
    // Warnings go to standard error, which leaves standard output to the final report line.
    options.warn = [](const std::string& text) { std::fprintf(stderr, "verlist: %s\n", text.c_str()); };
    install::MakeReport report
        = install::MakeDataPatch(arguments[1], arguments[2], arguments[3], options);
    if (!report.ok) {
        std::fprintf(stderr, "verlist: %s\n", report.error.c_str());
        return 1;
    }
    std::printf("%s: %s\n", arguments[3].c_str(), report.Describe().c_str());
    return 0;
}

bool IsDataPatchFile(const std::string& path)
{
    install::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // A file shorter than 8 bytes gives a short read and so counts as no data patch, as does one
    // that cannot be opened.
    char magic[8] = {};
    return file.Valid() && ::pread(file.Get(), magic, 8, 0) == 8
        && std::memcmp(magic, install::kDataPatchMagic, 8) == 0;
}

// Checks in the order the data depends on and returns the first problem found: the index supplies
// the versions, the changes and the payload offset that the later steps use.
std::string DataPatchProblem(const std::string& path, const std::string& from, const std::string& to)
{
    install::Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    install::MappedFile map;
    if (!file.Valid() || !map.Map(file.Get()))
        return path + " cannot be read";
    install::DataPatchIndex index;
    std::string error;
    if (!install::ReadDataPatchIndex(file.Get(), map.Size(), index, error))
        return path + ": the launcher refuses the data patch: " + error;
    if (index.fromVersion != from || index.toVersion != to)
        return path + " is a data patch from \"" + index.fromVersion + "\" to \"" + index.toVersion
            + "\", listed from \"" + from + "\" to \"" + to + "\"";
    std::vector<install::Segment> segments;
    install::PayloadMethod method = install::PayloadMethod::Prefix;
    for (const install::FileChange& change : index.changes) {
        // A change's offset counts from the start of the payload area: with the area at 4096 and a
        // change at 100, its segment table is read at byte 4196. Changes without a payload have no
        // table to check.
        if (change.HasPayload()
            && !install::ReadSegments(map.Data() + index.payloadOffset + change.payloadOffset,
                change.payloadSize, change, segments, method, error))
            return path + ": the launcher refuses the data patch: " + error;
    }
    return {};
}
