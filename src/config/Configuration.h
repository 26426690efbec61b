// Loading the configuration files into the settings record, and saving the server selection.
#pragma once

#include "UpdateSettings.h"

#include <string>

namespace config {

// Creates the settings record (replacing an old one), loads every configuration file into it
// and saves the server selection to LumoDev.ini. Fills windowName with the window name of the
// selected country when the update archive names one.
void LoadConfiguration(
    std::u16string& windowName, const std::u16string& patchIp, const std::u16string& patchPort);

// Chooses the game server of the zone (or the test server) and writes it to LumoDev.ini.
void SaveServerSelection(internal_Update& settings, int32_t zone);

} // namespace config
