// The configuration's tables in the script machine.
#include "ConfigurationView.h"

#include "script/ScriptEngine.h"
#include "script/SquirrelFunction.h"

namespace launcher {

using script::ScriptEngine;
using script::SquirrelObject;

namespace {

// The table in slot `key` of `parent`, made (or replacing a non-table) when needed.
SquirrelObject TableSlot(SquirrelObject& parent, const char16_t* key)
{
    // A missing slot and one holding something other than a table are treated alike: both get a
    // new, empty table.
    SquirrelObject slot = parent.GetValue(key);
    if (slot.GetType() != squirrel::Type::Table) {
        parent.SetValue(key, ScriptEngine::NewTable());
        // Read back from the parent, so that what the caller fills is the table stored there.
        slot = parent.GetValue(key);
    }
    return slot;
}

// The root-table slot `name` (null when missing).
SquirrelObject RootSlot(const char16_t* name)
{
    return ScriptEngine::Root().GetValue(name);
}

// Copies string-keyed entries into the store and walks into nested tables, whose key becomes the
// section: { BOOT = { first = 1 } } sets first in section BOOT. Deeper nesting is flattened to the
// innermost key.
void ImportTable(const SquirrelObject& table, config::IniFile& store, const char16_t* section)
{
    if (table.GetType() != squirrel::Type::Table)
        return;
    table.ForEach([&](const SquirrelObject& key, const SquirrelObject& value) {
        if (key.GetType() != squirrel::Type::String)
            return;
        std::u16string keyText = key.ToString();
        if (value.GetType() == squirrel::Type::Table) {
            ImportTable(value, store, keyText.c_str());
            return;
        }
        // Selected anew for each value, since a nested table visited in between leaves its own
        // section selected. With a null section the store's current selection is used.
        if (section)
            store.SelectSection(section);
        std::u16string text = value.ToString();
        // Only a string goes on as text; a number or bool reaches SetString as a null pointer.
        store.SetString(
            value.GetType() == squirrel::Type::String ? text.c_str() : nullptr, keyText.c_str());
    });
}

} // namespace

void ConfigurationTables::ExportStore(const config::IniFile& store, const char16_t* name)
{
    if (!ScriptEngine::Running())
        return;
    SquirrelObject root = ScriptEngine::Root();
    SquirrelObject table = TableSlot(root, name);
    // Existing tables are filled, not replaced, so script keys that the store lacks stay in place.
    for (const std::u16string& section : store.Sections()) {
        SquirrelObject sectionTable = TableSlot(table, section.c_str());
        for (const auto& [key, value] : store.Entries(section))
            sectionTable.SetValue(key.c_str(), value);
    }
}

void ConfigurationTables::ImportStore(
    const char16_t* table, config::IniFile& store, const char16_t* section)
{
    ImportTable(RootSlot(table), store, section);
}

void ConfigurationTables::DefaultInstallTable()
{
    if (!ScriptEngine::Running())
        return;
    SquirrelObject install = ScriptEngine::NewTable();
    SquirrelObject boot = ScriptEngine::NewTable();
    boot.SetValue(u"first", 1);
    boot.SetValue(u"select", std::u16string(u"eneu"));
    install.SetValue(u"BOOT", boot);
    SquirrelObject root = ScriptEngine::Root();
    root.SetValue(u"Install", install);
}

void ConfigurationTables::PublishLocale(
    const std::u16string& country, const std::u16string& language)
{
    SquirrelObject localization = RootSlot(u"Localization");
    // Unlike ExportStore, this does not make the table when it is missing.
    if (localization.GetType() != squirrel::Type::Table)
        return;
    localization.SetValue(u"country", country);
    localization.SetValue(u"language", language);
}

std::function<void()> ConfigurationTables::ChooseCountry(const std::u16string& country)
{
    // Without a BOOT table nothing is changed and the returned function is empty, so the caller
    // must test it before calling it.
    SquirrelObject boot = RootSlot(u"Install").GetValue(u"BOOT");
    if (boot.GetType() != squirrel::Type::Table)
        return nullptr;
    // Both old values must be read before the writes below, or the undo would restore the new
    // ones.
    SquirrelObject oldSelect = boot.GetValue(u"select");
    SquirrelObject oldFirst = boot.GetValue(u"first");
    boot.SetValue(u"select", country);
    boot.SetValue(u"first", 0);
    // The undo holds the BOOT table itself and does not look it up again by name.
    return [boot, oldSelect, oldFirst]() mutable {
        boot.SetValue(u"select", oldSelect);
        boot.SetValue(u"first", oldFirst);
    };
}

void ConfigurationTables::UpdateSettingsRead()
{
    script::SquirrelFunction(u"_SetAllFiles").Call(100, 30, 80);
}

ConfigurationTables& ConfigurationView()
{
    static ConfigurationTables view;
    return view;
}

std::u16string ScriptText(const char16_t* key)
{
    return script::SquirrelFunction(u"GetString").Call<InternedString>(u"BOOT", key).ToU16String();
}

} // namespace launcher
