// verlist's data patches: `verlist delta` (make one, or try one on a copy) and what `write` and
// `check` learn from a data patch's header and index.
#pragma once

#include <string>
#include <vector>

// Runs `verlist delta`; the arguments start with "delta".
int Delta(std::vector<std::string> arguments);

// True when the file at `path` starts as a data patch does.
bool IsDataPatchFile(const std::string& path);

// What the launcher would refuse in the data patch at `path`, listed for the versions `from`
// to `to`: its header, its index, every file's segment table. Empty when it would take it.
std::string DataPatchProblem(const std::string& path, const std::string& from, const std::string& to);
