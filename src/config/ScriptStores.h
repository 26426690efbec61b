// The script view of the configuration stores: each store copied into a table of the root
// table, and script tables copied back into stores.
#pragma once

#include "IniFile.h"
#include "script/SquirrelObject.h"

#include <string>

namespace config {

// Copies every section of `store` into the root-table slot `name` as tables of strings.
// Existing tables are reused (keys no longer in the store stay); a slot that is not a table is
// replaced by a new table.
void ExportStoreToScript(const IniFile& store, const char16_t* name);

// Copies a script table into `store`, in the table's order: a slot holding a table is copied
// with its key as the section name (at any depth); any other slot selects `section` when one
// is given and sets its key to the value when that is a string (other values leave the stored
// value as it is, and non-string keys change nothing).
void ImportStoreFromScript(
    const script::SquirrelObject& table, IniFile& store, const char16_t* section = nullptr);

// The root-table slot `name` (null when missing).
script::SquirrelObject RootSlot(const char16_t* name);

} // namespace config
