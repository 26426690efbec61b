// The configuration's view of the scripts.
#include "ScriptView.h"

#include <atomic>

namespace config {

namespace {

// Null until SetScriptView stores a view and again after it stores null. The view is borrowed:
// nothing here deletes it, so it must outlive every call made through it.
std::atomic<ScriptView*> s_view { nullptr };

} // namespace

void SetScriptView(ScriptView* view)
{
    s_view.store(view);
}

ScriptView* CurrentScriptView()
{
    return s_view.load();
}

void ExportStore(const IniFile& store, const char16_t* table)
{
    if (ScriptView* view = CurrentScriptView())
        view->ExportStore(store, table);
}

void ImportStore(const char16_t* table, IniFile& store, const char16_t* section)
{
    if (ScriptView* view = CurrentScriptView())
        view->ImportStore(table, store, section);
}

} // namespace config
