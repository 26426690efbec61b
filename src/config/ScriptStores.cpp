// The script view of the configuration stores.
#include "ScriptStores.h"

#include "script/ScriptEngine.h"

namespace config {

using script::ScriptEngine;
using script::SquirrelObject;

namespace {

// The table in slot `key` of `parent`, made (or replacing a non-table) when needed.
SquirrelObject TableSlot(SquirrelObject& parent, const char16_t* key)
{
    SquirrelObject slot = parent.GetValue(key);
    if (slot.GetType() != squirrel::Type::Table) {
        parent.SetValue(key, ScriptEngine::NewTable());
        slot = parent.GetValue(key);
    }
    return slot;
}

} // namespace

SquirrelObject RootSlot(const char16_t* name)
{
    return ScriptEngine::Root().GetValue(name);
}

void ExportStoreToScript(const IniFile& store, const char16_t* name)
{
    if (!ScriptEngine::Running())
        return;
    SquirrelObject root = ScriptEngine::Root();
    SquirrelObject table = TableSlot(root, name);
    for (const std::u16string& section : store.Sections()) {
        SquirrelObject sectionTable = TableSlot(table, section.c_str());
        for (const auto& [key, value] : store.Entries(section))
            sectionTable.SetValue(key.c_str(), value);
    }
}

void ImportStoreFromScript(const SquirrelObject& table, IniFile& store, const char16_t* section)
{
    if (table.GetType() != squirrel::Type::Table)
        return;
    table.ForEach([&](const SquirrelObject& key, const SquirrelObject& value) {
        if (key.GetType() != squirrel::Type::String)
            return;
        std::u16string keyText = key.ToString();
        if (value.GetType() == squirrel::Type::Table) {
            ImportStoreFromScript(value, store, keyText.c_str());
            return;
        }
        if (section)
            store.SelectSection(section);
        std::u16string text = value.ToString();
        store.SetString(
            value.GetType() == squirrel::Type::String ? text.c_str() : nullptr, keyText.c_str());
    });
}

} // namespace config
