// The launcher's script table QZ, the script side of the update engine's reports, and the
// display-mode list behind QZ.GetDisplayCount and QZ.GetMode.
#pragma once

#include "script/NativeRecords.h"
#include "update/Events.h"

#include <cstdint>
#include <vector>

namespace launcher {

// The QZ table: 17 functions and 25 constants.
const script::NativeTableRecord& LauncherTableRecord();

// Reports of the update engine as the scripts receive them: event codes posted to the window of
// the progress control (g_curlProgressbar, bound by RunDownload and CheckFileMD5), progress
// timers on that control, script calls by name, texts from GetString, boxes of the platform.
class ScriptEvents : public update::EventSink {
public:
    void PostEvent(uint32_t code) override;
    void StartTimer(uint32_t id, uint32_t milliseconds) override;
    void StopTimer(uint32_t id) override;
    void CallScript(
        const char16_t* function, const std::vector<update::ScriptArgument>& arguments) override;
    std::u16string GetString(const char16_t* section, const char16_t* key) override;
    void ShowBox(const std::u16string& text, const std::u16string& caption) override;
    void NewVersion(const std::u16string& version) override;
};
// The launcher's sink, installed at start-up.
ScriptEvents& LauncherEvents();

// The display-mode list, built once at start-up from the platform's displays: per display,
// the modes within 640..4096 by 480..2048, sorted by width, height, format and rate.
struct DisplayModeEntry {
    uint32_t width;
    uint32_t height;
    uint32_t refreshRate;
    int32_t format;
};
struct AdapterEntry {
    uint32_t ordinal;
    std::u16string description;
    std::vector<DisplayModeEntry> modes;
};
const std::vector<AdapterEntry>& DisplayModeList();
void BuildDisplayModes();

} // namespace launcher
