// The settings record: every configuration store, the update settings and the workers.
#pragma once

#include "IniFile.h"
#include "base/InternedString.h"
#include "base/Thread.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace update {
class CFileDownLoad;
}

namespace config {

// Owns the downloader through a deleter that the update engine supplies, so that this record
// needs nothing of the engine but the name.
using DownloaderPointer = std::unique_ptr<update::CFileDownLoad, void (*)(update::CFileDownLoad*)>;

// One per process, from the configuration load to shut-down. It owns its stores and workers;
// FinishWorkers stops the workers before the record is destroyed.
struct internal_Update {
    internal_Update() = default;
    virtual ~internal_Update();
    internal_Update(const internal_Update&) = delete;
    internal_Update& operator=(const internal_Update&) = delete;

    std::string updateArchivePassword;
    IniFile updateStore;
    IniFile versionStore;
    IniFile stringStore;
    IniFile serverStore;
    IniFile devStore;
    IniFile wwwStore;
    IniFile clientConfigStore;
    IniFile installStore;
    IniFile localizationStore;
    IniFile countryStore;
    InternedString patchIp;
    InternedString patchPort;
    InternedString windowName;
    bool localizedFromArchive = false;
    IniFile versionTxtStore;
    // Version.txt's bytes as read into the store: what a signature is checked against.
    std::string versionTxtBytes;
    // The list was signed by one of the game's keys (then every patch needs Size and SHA256).
    bool listSigned = false;
    InternedString clientConfigPath;
    InternedString zipPath;
    // Before the workers: they are joined (destroyed) before the downloader they use goes.
    DownloaderPointer downloader { nullptr, nullptr };
    std::unique_ptr<base::Thread> p2pLink;
    std::unique_ptr<base::Thread> downloadWorker;
    std::unique_ptr<base::Thread> md5Worker;
    int32_t selectedZone = 0;
    std::unique_ptr<base::Thread> execWorker;
    // Waits for a patch that an earlier launcher started and that still runs.
    std::unique_ptr<base::Thread> patchWaiter;
    // The versions this run has installed: a list that leads back to one of them loops.
    std::vector<std::u16string> installedVersions;
    // Patches that came over P2P and failed their check (a torrent made for another file):
    // fetched again, they come over HTTP.
    std::vector<std::u16string> httpOnlyPatches;
    std::atomic<bool> stopRequested { false };
    int32_t pendingBuilds = 0;
    int32_t downloadPort = 0;
    int32_t downloadPort2 = 0;
    std::array<char, 256> expectedMd5 {};
    // The patch's SHA-256 (lowercase hexadecimal; empty: none) and size (-1: none) from its entry.
    std::string expectedSha256;
    int64_t expectedSize = -1;
    InternedString currentVersion;
    InternedString patchFile;
    InternedString patchPath;
    // The patch the MD5 check accepted in this run: the only file the patch run may start.
    InternedString verifiedPatch;
    InternedString downloadUrl;
    InternedString downloadUrl2;
    InternedString proxyUrl;
    InternedString clientExe;
};

// The process-wide record; null before the configuration load and after shut-down.
extern std::unique_ptr<internal_Update> g_settings;

} // namespace config
