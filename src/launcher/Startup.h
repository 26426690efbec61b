// The program's entry point: start-up, the run, and shut-down.
#pragma once

#include "config/LauncherGlobals.h"

#include <chrono>
#include <string>
#include <vector>

namespace update {
class UpdateRun;
}

namespace launcher {

// Runs the launcher with the program's arguments (argv[0] is its own path). Returns the exit
// code: -1 when another instance runs, 0 otherwise.
int LauncherMain(int argc, char** argv);

// Reads the hand-over arguments (from the second after the code on): "PatchIP:value" and
// "PatchPort:value" (case-sensitive keys, the value is all after the first colon, the last one
// wins), and the first two arguments without a colon. Values are cut to 2,047 characters.
config::HandOverArguments ReadHandOverArguments(const std::vector<std::u16string>& arguments);

// The update run of the process, working from the settings record: made on first use, and
// made again when the record was replaced. Null without a record.
update::UpdateRun* CurrentUpdateRun();

// Stops the update workers (cancelled and joined, never left running on freed objects) and
// closes the P2P downloader's windows. While it waits it answers what the workers ask of the
// main thread. A worker that has not ended after 20 s is left running: the run and the settings
// record it uses are then never freed (both are released), later sends are refused, and the
// result is false. May run more than once. `limit` is the wait in all (tests shorten it).
bool FinishWorkers(std::chrono::milliseconds limit = std::chrono::seconds(20));

} // namespace launcher
