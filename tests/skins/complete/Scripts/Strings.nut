// GetString, which the launcher calls for every localized text of the update engine: the text
// of the string file (the table String that the launcher exports), else the skin's own.
g_DefaultTexts <- {
    BOOT = {
        MSG_CHECK_VERSION = "Checking the version",
        MSG_START_GAME = "Ready to play",
        MSG_VERSION_BETTER = "The installation is newer than the server",
        MSG_REGION_ERROR = "Wrong region",
        MSG_VERSION_ERROR = "The patch list cannot be read",
        MSG_MD5_CHECKING = "Checking the download",
        MSG_MD5_OK = "The download is complete",
        MSG_FILE_MD5_ERROR = "%s is damaged",
        MSG_FILE_DELETE_ERROR = "%s cannot be deleted",
        MSG_FILE_DOWNLOAD_ERROR = "%s is incomplete",
        MSG_DOWNLOAD_FAIL = "The download failed",
        NOT_ENOUGH_TITLE = "%s needs %d MB more",
    }
};

function GetString(section, key)
{
    if ("String" in getroottable() && section in String && key in String[section])
        return String[section][key];
    if (section in g_DefaultTexts && key in g_DefaultTexts[section])
        return g_DefaultTexts[section][key];
    return key;
}
