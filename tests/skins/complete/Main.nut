// The test skin's main module: loads the other modules, defines what the launcher expects of
// a skin and reports what it sees, one "skin:" line each.
print("skin: Main.nut started");

SQ.LoadModule("Scripts/Strings.nut");
SQ.LoadModule("Scripts/Callbacks.nut");

g_Country <- [ { id = "de", name = "Deutschland" }, { id = "en", name = "England" } ];
g_Language <- [ { id = "german", name = "Deutsch" }, { id = "english", name = "English" } ];
// The control whose window receives the update events; set once the main window exists.
g_curlProgressbar <- null;

print("skin: UI_LAUNCHER_FRAME = " + SQ.UI_LAUNCHER_FRAME);
print("skin: WM_TIMER = " + SQ.WM_TIMER);
print("skin: note = " + SQ.LoadBuffer("note.txt"));
print("skin: missing buffer = " + SQ.LoadBuffer("no-such-file.txt"));
print("skin: missing module = " + SQ.LoadModule("Scripts/NoSuchModule.nut"));
print("skin: GetString = " + GetString("BOOT", "MSG_START_GAME"));

// The configuration the launcher exported, when the game folder has it.
local root = getroottable();
if ("Localization" in root)
    print("skin: country " + Localization.country + ", language " + Localization.language);
if ("Country" in root)
    print("skin: countries " + Country.BOOT.list);
if ("Install" in root)
    print("skin: first install " + Install.BOOT.first);
if ("Update" in root && "DownloadURL" in Update.BOOT)
    print("skin: download from " + Update.BOOT.DownloadURL);
if ("String" in root && "MSG_START_GAME" in String.BOOT)
    print("skin: string file says " + String.BOOT.MSG_START_GAME);
if ("lumoDev" in root && "Locale" in lumoDev)
    print("skin: LumoDev language " + lumoDev.Locale.Language);

if (SQ.LoadBuffer("load-broken") != 0)
    print("skin: broken module = " + SQ.LoadModule("Runtime.nut"));

if ("FrameWnd" in getroottable()) {
    SQ.LoadModule("Scripts/MainWindow.nut");
} else {
    print("skin: no window classes");
}
print("skin: Main.nut finished");
