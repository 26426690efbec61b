// The settings record: every configuration store, the update settings and the workers.
#pragma once

#include "IniFile.h"
#include "base/InternedString.h"
#include "base/Thread.h"

#include <array>
#include <memory>

namespace config {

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
    InternedString clientConfigPath;
    InternedString zipPath;
    std::unique_ptr<base::Thread> p2pLink;
    std::unique_ptr<base::Thread> downloadWorker;
    std::unique_ptr<base::Thread> md5Worker;
    int32_t selectedZone = 0;
    std::unique_ptr<base::Thread> execWorker;
    std::atomic<bool> stopRequested { false };
    int32_t pendingBuilds = 0;
    int32_t downloadPort = 0;
    int32_t downloadPort2 = 0;
    std::array<char, 256> expectedMd5 {};
    InternedString currentVersion;
    InternedString patchFile;
    InternedString patchPath;
    InternedString downloadUrl;
    InternedString downloadUrl2;
    InternedString proxyUrl;
    InternedString clientExe;
};

// The process-wide record; null before the configuration load and after shut-down.
extern std::unique_ptr<internal_Update> g_settings;

} // namespace config
