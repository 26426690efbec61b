// The configuration as the skin's scripts see it: each store copied into a table of the root
// table, script tables copied back into stores, and the skin's own texts.
#pragma once

#include "config/ScriptView.h"

#include <string>

namespace launcher {

// The script machine's side of config::ScriptView. The launcher installs it at start-up.
class ConfigurationTables : public config::ScriptView {
public:
    void ExportStore(const config::IniFile& store, const char16_t* table) override;
    void ImportStore(
        const char16_t* table, config::IniFile& store, const char16_t* section) override;
    void DefaultInstallTable() override;
    void PublishLocale(const std::u16string& country, const std::u16string& language) override;
    std::function<void()> ChooseCountry(const std::u16string& country) override;
    void UpdateSettingsRead() override;
};

// The process's view.
ConfigurationTables& ConfigurationView();

// The skin's text for key: GetString("BOOT", key) on the root table. Throws SquirrelError when
// the call fails or its result is not a string.
std::u16string ScriptText(const char16_t* key);

} // namespace launcher
