// What the configuration shows the skin's scripts and reads back from them. The script host
// provides the view; without one (the operators' tools, tests of the files alone) the
// configuration works on its stores only.
#pragma once

#include "IniFile.h"

#include <functional>
#include <string>

namespace config {

class ScriptView {
public:
    virtual ~ScriptView() = default;
    // Copies every section of `store` into the root-table slot `table` as tables of strings.
    // Existing tables are reused (keys no longer in the store stay); a slot that is not a
    // table is replaced by a new table.
    virtual void ExportStore(const IniFile& store, const char16_t* table) = 0;
    // Copies the root-table slot `table` into `store`, in the table's order: a slot holding a
    // table is copied with its key as the section name (at any depth); any other slot selects
    // `section` when one is given and sets its key to the value when that is a string (other
    // values leave the stored value as it is, and non-string keys change nothing).
    virtual void ImportStore(const char16_t* table, IniFile& store, const char16_t* section) = 0;
    // The table Install of a game whose archive has no install.ini: BOOT.first = 1 and
    // BOOT.select = "eneu".
    virtual void DefaultInstallTable() = 0;
    // Sets `country` and `language` in the table Localization when it exists.
    virtual void PublishLocale(const std::u16string& country, const std::u16string& language) = 0;
    // Records a country choice in Install.BOOT (select = country, first = 0) when that table
    // exists; returns what puts the old values back.
    virtual std::function<void()> ChooseCountry(const std::u16string& country) = 0;
    // Tells the skin that the update settings are read: _SetAllFiles(100, 30, 80).
    virtual void UpdateSettingsRead() = 0;
};

// The view of the process (null: none). Set on the main thread before the configuration load.
void SetScriptView(ScriptView* view);
ScriptView* CurrentScriptView();

// ScriptView::ExportStore and ImportStore on the current view; nothing without one.
void ExportStore(const IniFile& store, const char16_t* table);
void ImportStore(const char16_t* table, IniFile& store, const char16_t* section = nullptr);

} // namespace config
