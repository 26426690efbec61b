// The settings record: every configuration store and the update settings read from them.
#pragma once

#include "IniFile.h"
#include "base/InternedString.h"

#include <memory>
#include <string>

namespace config {

// One per process, from the configuration load to shut-down. The update run that works from it
// (update::UpdateRun) is stopped before the record is destroyed.
struct internal_Update {
    internal_Update();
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
    int32_t selectedZone = 0;
    int32_t pendingBuilds = 0;
    int32_t downloadPort = 0;
    int32_t downloadPort2 = 0;
    InternedString currentVersion;
    InternedString downloadUrl;
    InternedString downloadUrl2;
    InternedString proxyUrl;
    InternedString clientExe;
    // Tells this record from an earlier one that had the same address.
    const uint64_t serial;
};

// The process-wide record; null before the configuration load and after shut-down.
extern std::unique_ptr<internal_Update> g_settings;

} // namespace config
