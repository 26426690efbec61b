// The demo launcher skin. It builds the launcher's window (a frame showing one shaped page),
// drives the update run patch by patch, lets the player choose country, language and server
// zone, and starts the game with the play button. With the file "self-test" in the skin it
// runs the update by itself, saves pictures of the window before and after it, and presses
// play on its own (run.sh uses this where there is no display).
print("demo skin: Main.nut running in " + _version_);

local root = getroottable();
g_SelfTest <- SQ.LoadBuffer("self-test") != 0;
// The self-test can also play a player who changes the country while the first patch loads.
g_SelfTestCountry <- SQ.LoadBuffer("self-test-country") != 0;
// Measurements of the idle window leave the update alone.
g_IdleTest <- SQ.LoadBuffer("idle-test") != 0;
// A player of a swarm test: the self-test's update, then the window stays open (its P2P
// downloader seeds on) until the test ends it.
g_SelfTestStay <- SQ.LoadBuffer("self-test-stay") != 0;
if (g_SelfTestStay)
    g_SelfTest = true;

// ---- texts: the string file of the chosen language (Update.inf), else the English defaults

g_DefaultTexts <- {
    TITLE = "Sarnovar",
    PLAY = "Play",
    COUNTRY = "Country",
    LANGUAGE = "Language",
    ZONE = "Server zone",
    NEWS = "<b>News</b><p>The operator's page appears here once it has loaded.",
    READY = "Your game is up to date. Have fun!",
    STARTING = "Starting the update...",
    DOWNLOADING = "Downloading %s",
    PROGRESS = "%s of %s · %s/s",
    PROGRESS_LEFT = "%s of %s · %s/s · about %s left",
    PROGRESS_UNKNOWN = "%s · %s/s",
    PROGRESS_P2P = "%d %% · %s/s",
    PAUSE = "Pause",
    RESUME = "Resume",
    PAUSED = "Paused at %s of %s",
    VERIFYING = "Verifying the patch...",
    INSTALLING = "Installing the patch...",
    INSTALLING_PERCENT = "Installing %d %%",
    INSTALLED = "Patch installed, looking for more...",
    FAILED = "The update did not finish. Close the launcher and try again.",
    DOWNLOAD_FAILED = "The patch could not be downloaded from either server.",
    CHECK_FAILED = "The patch did not run or was damaged; it is fetched again.",
    CHECK_GAVE_UP = "The patch stays damaged after three tries.",
    INSTALL_FAILED = "The patch could not be installed.",
    REGION_FAILED = "This installation belongs to another region.",
    VERSION_FAILED = "This installation is newer than the server's.",
    VERSION = "Version %s",
    COUNTRY_CHANGED = "Country and language changed.",
    MSG_CHECK_VERSION = "Checking for updates...",
    MSG_START_GAME = "Your game is up to date.",
};

function GetString(section, key)
{
    if ("String" in getroottable() && section in String && key in String[section])
        return String[section][key];
    if (key in g_DefaultTexts)
        return g_DefaultTexts[key];
    return key;
}

function T(key) { return GetString("BOOT", key); }

SQ.LoadModule("Progress.nut");
g_Progress <- DownloadProgress();

// ---- what the launcher offers: countries, languages, server zones

g_Country <- [];
if ("Country" in root && "BOOT" in Country && "list" in Country.BOOT) {
    foreach (entry in split(Country.BOOT.list, ",")) {
        local parts = split(entry, ":");
        g_Country.append({ id = parts[0], name = parts.len() > 1 ? parts[1] : parts[0] });
    }
}
if (g_Country.len() == 0)
    g_Country.append({ id = "eneu", name = "International" });
g_Language <- [ { id = "english", name = "English" }, { id = "german", name = "Deutsch" } ];

function CurrentCountry()
{
    local code = "Localization" in getroottable() && "country" in Localization ? Localization.country : "";
    foreach (i, country in g_Country)
        if (country.id == code)
            return i;
    return 0;
}

function CurrentLanguage()
{
    local code = "Localization" in getroottable() && "language" in Localization ? Localization.language : "english";
    if ("lumoDev" in getroottable() && "Locale" in lumoDev && "Language" in lumoDev.Locale
        && lumoDev.Locale.Language != "none")
        code = lumoDev.Locale.Language;
    foreach (i, language in g_Language)
        if (language.id == code)
            return i;
    return 0;
}

// The zones of the server list of the chosen country: Server1, Server2, ...
function Zones()
{
    local zones = [];
    if ("Server" in getroottable()) {
        for (local i = 1; i <= 4; i++) {
            local name = "Server" + i;
            if (name in Server)
                zones.append("Name" in Server[name] ? Server[name].Name : name);
        }
    }
    return zones;
}

// ---- the reports of the update engine

g_Failed <- false;
g_ExecFailures <- 0;
g_Patching <- false;

function Status(text) { if ("g_status" in getroottable()) g_status.SetText(text); print("demo skin: " + text); }
function Detail(text) { if ("g_detail" in getroottable()) g_detail.SetText(text); }

// Why the update stopped, when the launcher said it in a box of its own: shown instead of the
// skin's general failure texts.
g_Reason <- null;

function _MessageBox(subject, text, caption, flags)
{
    print("demo skin: [" + caption + "] " + subject + ": " + text);
    if (subject == "Disk space" || subject == "Game folder" || subject == "Version.txt"
        || subject == "Data patch")
        g_Reason = text;
    if ("g_notice" in getroottable())
        g_notice.SetText("<b>" + caption + "</b>  " + text);
}
function _ProcPostMessage(text) { Status(text); }
function _ProcFileText(text) { Detail(text.len() > 3 && text.slice(0, 3) == "DL:" ? format(T("DOWNLOADING"), text.slice(3)) : text); }
function _SetProgressBarMax(value) { if ("g_curlProgressbar" in getroottable() && g_curlProgressbar) g_curlProgressbar.SetValue(0); }
function _SetProgressBarPos(value) { if ("g_curlProgressbar" in getroottable() && g_curlProgressbar) g_curlProgressbar.SetValue(value); }
function _SetAllFiles(total, done, percent) {}
function SetProgressState(state)
{
    print("demo skin: progress state " + state);
    if (state == QZ.EM_UpdateFailed)
        g_Failed = true;
    else if (state == QZ.EM_Downloading && g_SelfTestCountry) {
        g_SelfTestCountry = false;
        g_country.SelectItem(g_country.GetCurSel() == 0 ? 1 : 0);
    }
    if (state == QZ.EM_Downloading)
        g_Progress.Reset();
    // The pause link is there while a patch downloads.
    if ("g_pause" in getroottable())
        g_pause.SetText(state == QZ.EM_Downloading ? "<a>" + T("PAUSE") + "</a>" : "");
    else if (state == QZ.EM_ExecuteFile)
        Status(T("INSTALLING"));
}
function SetCheckZoneDef(zone) { g_Zone = zone; if ("g_page" in getroottable()) g_page.ShowZone(); }
g_Zone <- 1;
g_curlProgressbar <- null;

// ---- the main window

class LauncherPage extends PageWnd {
    drag = null;
    function GetWindowClassName() { return "DemoLauncherPage"; }
    function GetClassStyle() { return SQ.UI_CLASSSTYLE_CHILD; }
    function GetDialogResource()
    {
        SetBackGround("background.png", 255, 0, 255);
        return SQ.LoadBuffer("Layout.nut");
    }

    function ShowZone()
    {
        foreach (i, option in g_zones)
            option.SetCheck(i + 1 == g_Zone);
    }

    function Retext()
    {
        g_title.SetText("<f 7>" + T("TITLE") + "</f>");
        g_playLabel.SetText("<f 6>" + T("PLAY") + "</f>");
        g_countryLabel.SetText(T("COUNTRY"));
        g_languageLabel.SetText(T("LANGUAGE"));
        g_zoneLabel.SetText(T("ZONE"));
        g_newsText.SetText(T("NEWS"));
        local version = "Version" in getroottable() && "BOOT" in Version ? Version.BOOT.Current_Version : "";
        g_version.SetText(format(T("VERSION"), version));
    }

    function StartUpdate()
    {
        Status(T("STARTING"));
        g_curlProgressbar = g_progress;
        QZ.RunDownload();
    }

    function Notify(msg)
    {
        if (msg.sType == "windowinit") {
            Retext();
            ShowZone();
            if ("Update" in getroottable() && "BrowserURL" in Update.BOOT)
                g_news.Navigate(Update.BOOT.BrowserURL);
            // The first picture needs a painted window: the update starts a moment later.
            SetTimer(1, 300);
            return;
        }
        local sender = msg.pSender.GetName();
        if (msg.sType == "timer") {
            if (msg.wParam == 100) {
                local now = QZ.GetDLFileSizeNow(), max = QZ.GetDLFileSizeMax();
                local percent = (now * 100.0 / max).tointeger();
                g_progress.SetValue(percent);
                if (QZ.IsInstalling()) {
                    // A data patch being applied: its files checked and written.
                    Status(format(T("INSTALLING_PERCENT"), percent));
                } else if (QZ.IsDownloadPaused()) {
                    // Over P2P the figures are a percent, not bytes.
                    if (QZ.IsP2PDownload())
                        Status(format(T("PAUSED_P2P"), now.tointeger()));
                    else
                        Status(format(T("PAUSED"), SizeText(now), SizeText(max)));
                } else {
                    local p2p = QZ.IsP2PDownload();
                    if (p2p)
                        g_Progress.AddP2P(QZ.GetDLSpeed());
                    else
                        g_Progress.Add(now);
                    Status(g_Progress.Text(now, max, p2p, T));
                }
            } else if (msg.wParam == 101) {
                g_progress.SetValue(QZ.MD5_GetPar().tointeger());
            }
        } else if (msg.sType == "link" && sender == "pause") {
            if (QZ.IsDownloadPaused()) {
                if (QZ.ResumeDownload())
                    g_pause.SetText("<a>" + T("PAUSE") + "</a>");
            } else if (QZ.PauseDownload()) {
                g_pause.SetText("<a>" + T("RESUME") + "</a>");
            }
            g_Progress.Reset();
        } else if (msg.sType == "click") {
            if (sender == "play")
                Play();
            else if (sender == "close")
                g_frame.Close();
            else if (sender == "minimize")
                g_frame.ShowMiniWindow(true, true);
        } else if (msg.sType == "itemselect" && (sender == "country" || sender == "language")) {
            local country = g_country.GetCurSel(), language = g_languageBox.GetCurSel();
            if (country == CurrentCountry() && language == CurrentLanguage())
                return;
            QZ.SetCountryAndLanguage(country, language);
            Retext();
            RebuildZones();
            Status(T("COUNTRY_CHANGED"));
        } else if (msg.sType == "changed" && sender.len() > 4 && sender.slice(0, 4) == "zone") {
            local zone = sender.slice(4).tointeger();
            if (zone != g_Zone && g_zones[zone - 1].IsChecked()) {
                g_Zone = zone;
                QZ.SelectZone(zone);
                ShowZone();
            }
        }
    }

    function RebuildZones()
    {
        local zones = Zones();
        foreach (i, option in g_zones) {
            option.SetEnabled(i < zones.len());
            option.SetText(i < zones.len() ? zones[i] : "-");
        }
        if (g_Zone > zones.len())
            g_Zone = 1;
        ShowZone();
    }

    function MessageHandle(message, wParam, lParam)
    {
        if (message == SQ.WM_TIMER && wParam == 1) {
            KillTimer(1);
            if (g_SelfTest)
                SQ.SaveScreenshot(this, "before.png");
            if (!g_IdleTest)
                StartUpdate();
            return [ 0, true ];
        }
        if (message == SQ.WM_TIMER && wParam == 2) {
            KillTimer(2);
            SQ.SaveScreenshot(this, "after.png");
            Play();
            return [ 0, true ];
        }
        if (message >= QZ.WM_DLOK && message <= QZ.WM_VersionBetter) {
            OnUpdateEvent(message);
            return [ 0, true ];
        }
        // The top band drags the window.
        local x = lParam & 0xFFFF, y = (lParam >> 16) & 0xFFFF;
        if (x > 0x7FFF) x -= 0x10000;
        if (y > 0x7FFF) y -= 0x10000;
        if (message == QZ.WM_LBUTTONDOWN && y < 40 && x < 560) {
            drag = [ x, y ];
        } else if (message == QZ.WM_MOUSEMOVE && drag != null && (wParam & 1)) {
            g_frame.SetWindowPos(x - drag[0], y - drag[1], false);
        } else if (message == QZ.WM_LBUTTONUP) {
            drag = null;
        }
        return [ 0, false ];
    }

    function OnUpdateEvent(event)
    {
        print("demo skin: update event " + format("0x%X", event));
        g_pause.SetText("");
        if (event == QZ.WM_DLOK) {
            Status(T("VERIFYING"));
            QZ.CheckFileMD5();
        } else if (event == QZ.WM_MD5OK) {
            QZ.ExecuteFile();
        } else if (event == QZ.WM_ExecOK) {
            QZ.SetNewVersion();
            Retext();
            Status(T("INSTALLED"));
            QZ.RunDownload();
        } else if (event == QZ.WM_UpdateOK) {
            if (g_Failed) {
                Status(g_Reason != null ? g_Reason : T("FAILED"));
            } else {
                g_progress.SetValue(100);
                Status(T("READY"));
                Detail("");
            }
            // The run has ended without touching the installation: it can be played as it is
            // (a refused or expired version list stops updates, not the game).
            g_play.SetEnabled(true);
            if (g_SelfTestStay)
                print("demo skin: update ended, staying open");
            else if (g_SelfTest)
                SetTimer(2, 300);
        } else if (event == QZ.WM_DLFail) {
            Fail(T("DOWNLOAD_FAILED"));
        } else if (event == QZ.WM_MD5Fail) {
            Fail(T("CHECK_GAVE_UP"));
        } else if (event == QZ.WM_ExecFail) {
            // A patch whose digest did not match was deleted before it could run: fetch it
            // again (the engine gives up after three bad digests).
            g_ExecFailures++;
            if (g_ExecFailures < 3) {
                Status(T("CHECK_FAILED"));
                QZ.RunDownload();
            } else {
                Fail(T("INSTALL_FAILED"));
            }
        } else if (event == QZ.WM_RegionError) {
            Fail(T("REGION_FAILED"));
        } else if (event == QZ.WM_VersionBetter) {
            Fail(T("VERSION_FAILED"));
        }
    }

    function Fail(text)
    {
        g_Failed = true;
        if (g_Reason != null)
            text = g_Reason;
        Status(text);
        g_notice.SetText("<c #C00000>" + text + "</c>");
        if (g_SelfTest)
            SetTimer(2, 300);
    }

    function Play()
    {
        print("demo skin: play");
        QZ.PlayGame();
        g_frame.Close();
    }
}

class LauncherFrame extends FrameWnd {
    function GetWindowClassName() { return "DemoLauncherFrame"; }
    function GetClassStyle() { return SQ.UI_CLASSSTYLE_FRAME; }
    function OnFinalMessage() { print("demo skin: the launcher window closed"); }
}

g_frame <- LauncherFrame();
g_frame.Create({ name = T("TITLE"), style = SQ.UI_LAUNCHER_FRAME, width = 640, height = 420 });
g_frame.SetIcon(QZ.IDI_ICON1);
g_page <- LauncherPage();
g_frame.SetPage(g_page);
g_page.SetBackGroundRegion(true);
g_frame.CenterWindow();
g_frame.ShowWindow(true, true);
print("demo skin: the launcher window is open");
