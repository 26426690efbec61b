// The torrents verlist publishes beside the patches for the P2P downloader, and their check.
#pragma once

#include <string>
#include <vector>

// True where verlist was built with libtorrent.
bool TorrentsSupported();

// Writes PATCH.torrent beside the patch file: a hybrid (v1 and v2) torrent of that one file
// (with `v1Only`, a v1 torrent, for clients that predate v2),
// with `webSeeds` (each given the patch's server path) and `trackers`. The problem, or empty.
std::string WriteTorrent(const std::string& patchFile, const std::string& serverPath,
    const std::vector<std::string>& webSeeds, const std::vector<std::string>& trackers,
    bool v1Only = false);

// Checks that PATCH.torrent (when present) describes the patch: one file of its name and size,
// and every v1 piece hash. The problem, or empty.
std::string CheckTorrent(const std::string& patchFile);
