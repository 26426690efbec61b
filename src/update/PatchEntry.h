// The patch an update run has in hand, as one value.
#pragma once

#include <cstdint>
#include <string>

namespace update {

// A patch as the version list names it, read once by the preparation. Every later step of
// the run (the transfer, the checks, the patch program, the new version) reads this value.
// How a patch installs: a program the launcher runs, or a data patch it applies itself.
enum class PatchKind { Program, Data };

struct PatchEntry {
    PatchKind kind = PatchKind::Program; // Type: "program" (or none) or "data"
    std::u16string name; // DownloadFile: the file here and on the server
    std::u16string serverPath; // DownloadPath, URL-escaped, ending in "/"
    std::string md5; // lowercase hexadecimal; empty: none given
    std::string sha256; // lowercase hexadecimal; empty: none given
    int64_t size = -1; // -1: none given
    std::u16string version; // the Version the patch installs

    // The file in the game folder, as the file system takes it.
    std::string LocalPath() const;
};

} // namespace update
