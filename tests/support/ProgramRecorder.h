// Stand-ins for the programs the launcher starts: shell scripts that record how they were run.
#pragma once

#include "TempFolder.h"

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

namespace testing_support {

struct RecordedRun {
    bool ran = false;
    std::string folder;
    std::vector<std::string> arguments;
};

// Writes an executable script `name` that records its working folder and arguments (one per
// line) in `name`.run, written to a temporary file and renamed so readers never see half.
inline void WriteRecorder(const TempFolder& folder, const std::string& name)
{
    std::string record = folder / (name + ".run");
    folder.Write(name,
        "#!/bin/sh\n"
        "{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '"
            + record
            + ".part'\n"
              "mv '"
            + record + ".part' '" + record + "'\n",
        true);
}

// Waits up to ten seconds for the record of `name`.
inline RecordedRun WaitForRecord(const TempFolder& folder, const std::string& name)
{
    RecordedRun run;
    std::string record = folder / (name + ".run");
    for (int i = 0; i < 1000 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!std::filesystem::exists(record))
        return run;
    run.ran = true;
    std::istringstream lines(folder.Read(name + ".run"));
    std::getline(lines, run.folder);
    for (std::string line; std::getline(lines, line);)
        run.arguments.push_back(line);
    return run;
}

} // namespace testing_support
