// The demo skin. The launcher runs this module once at start-up; it defines the texts and the
// callbacks the update engine uses, and reports what the launcher gave it. The main window
// comes once the window classes are part of the launcher.
print("demo skin: Main.nut running in " + _version_);

// Texts come from the string file of Update.inf (the table String), else from here.
g_DefaultTexts <- {
    BOOT = {
        MSG_CHECK_VERSION = "Checking for updates...",
        MSG_START_GAME = "Your game is up to date.",
    }
};

function GetString(section, key)
{
    foreach (texts in [ "String" in getroottable() ? String : {}, g_DefaultTexts ])
        if (section in texts && key in texts[section])
            return texts[section][key];
    return key;
}

function _MessageBox(subject, text, caption, flags) { print("[" + caption + "] " + subject + ": " + text); }
function _ProcPostMessage(text) { print("status: " + text); }
function _ProcFileText(text) { print("file: " + text); }
function _SetProgressBarMax(value) {}
function _SetProgressBarPos(value) {}
function _SetAllFiles(total, done, percent) {}
function SetProgressState(state) { print("progress state " + state); }
function SetCheckZoneDef(zone) { print("zone " + zone); }

g_Country <- [ { id = "de" }, { id = "en" } ];
g_Language <- [ { id = "german" }, { id = "english" } ];
g_curlProgressbar <- null;

local tables = [];
foreach (name, value in getroottable())
    if (typeof value == "table")
        tables.append(name);
tables.sort();
local list = "";
foreach (i, name in tables)
    list += (i > 0 ? ", " : "") + name;
print("demo skin: tables in the root table: " + list);
print("demo skin: " + GetString("BOOT", "MSG_START_GAME"));
if ("Localization" in getroottable()) {
    print("demo skin: country " + Localization.country + ", language " + Localization.language);
    print("demo skin: countries on offer: " + Country.BOOT.list);
    print("demo skin: patches from " + Update.BOOT.DownloadURL);
}
