// The stage of a data patch in the game folder: the staged new files, the old files set aside
// during the commit, and the journal that says how far it got.
//
// The journal is a text file, one record a line:
//   clientupdate-stage 1 IDENTITY      the patch (the SHA-256 of its index)
//   staged NAME                        NAME is staged and verified (before the commit)
// and, from the commit on (the file written anew, atomically):
//   aside K PATH                       the old PATH goes to old/K
//   place NAME PATH                    the staged NAME goes to PATH
//   commit                             the commit has begun: from here it rolls forward
//   aside-done / placed                its two phases are complete
// Every step of the commit is a rename that can be told done or not from the folder itself, so
// running the commit again after a crash finishes it.
#pragma once

#include "GameFiles.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace install {

struct CommitPlan {
    std::vector<std::string> aside; // old paths, set aside as old/0, old/1, ...
    std::vector<std::pair<std::string, std::string>> place; // staged name, game path
};

// Why a commit or its undoing failed: the path and the system's error.
struct StageError {
    std::string path;
    int error = 0;
};

class Stage {
public:
    // Opens (`create`: makes) the stage folder in the game folder open as `root`. False when it
    // is not there (and not made) or is not a plain folder.
    bool Open(int root, bool create);
    int Folder() const { return m_folder.Get(); }

    // Reads the journal. False when there is none or it is not one.
    bool ReadJournal();
    const std::string& Identity() const { return m_identity; }
    const std::set<std::string>& StagedNames() const { return m_staged; }
    bool CommitBegun() const { return m_commitBegun; }

    // Starts the journal of the patch `identity`: a stage of another patch (whose commit never
    // began) is emptied first; one of the same patch keeps what it staged.
    bool Start(const std::string& identity);
    // Records `name` as staged and verified; durable when it returns true.
    bool MarkStaged(const std::string& name);

    // Writes the plan and runs the commit. On failure the game is put back as it was (and the
    // journal back to its staged state); `failure` says what failed.
    bool Commit(const CommitPlan& plan, StageError& failure);
    // Runs an interrupted commit to its end from the journal, or undoes it when it cannot.
    // `undone` tells which.
    bool Resume(StageError& failure, bool& undone);

    // Removes the stage folder and everything in it.
    void Discard();

private:
    bool WriteJournal(const std::vector<std::string>& lines);
    bool Append(const std::string& line);
    bool RunCommit(StageError& failure);
    bool Undo(StageError& failure);
    void Finish();

    int m_root = -1;
    Descriptor m_folder;
    std::string m_identity;
    std::set<std::string> m_staged;
    CommitPlan m_plan;
    bool m_commitBegun = false, m_asideDone = false, m_placed = false;
};

} // namespace install
