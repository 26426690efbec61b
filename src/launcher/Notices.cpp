// Desktop notices of the update run.
#include "Notices.h"

#include "config/UpdateSettings.h"
#include "platform/Notifications.h"
#include "platform/Window.h"
#include "update/Events.h"

#include <cmath>

namespace launcher {

namespace {

constexpr const char* kDesktopId = "clientupdate.desktop";

double s_shownProgress = -1; // what the task bar entry shows (-1: nothing)

bool NoticesWanted()
{
    config::internal_Update* settings = config::g_settings.get();
    if (!settings)
        return false;
    settings->devStore.SelectSection(u"Display");
    return settings->devStore.GetInt(u"Notify", 1) != 0;
}

void HideProgress()
{
    if (s_shownProgress < 0)
        return;
    s_shownProgress = -1;
    platform::SetTaskbarProgress(kDesktopId, -1);
}

// Notifies when the launcher's window is minimized or another window is active; a click
// brings it back.
void Tell(platform::HWND window, const char16_t* key, const char16_t* fallback)
{
    HideProgress();
    platform::HWND top = window ? platform::GetAncestorTopLevel(window) : nullptr;
    if (!top || !NoticesWanted())
        return;
    if (!platform::IsIconic(top) && platform::GetActiveWindow() == top)
        return;
    config::internal_Update* settings = config::g_settings.get();
    platform::Notification notification;
    notification.application = u"clientupdate";
    notification.title = settings->windowName.IsEmpty() ? std::u16string(u"Sarnovar")
                                                        : settings->windowName.ToU16String();
    notification.body = update::LocalizedText(key, fallback);
    // The click comes on the bus thread: a posted restore is what it may do.
    platform::ShowNotification(notification,
        [top] { platform::PostMessage(top, platform::WM_SYSCOMMAND, platform::SC_RESTORE, 0); });
}

} // namespace

void NoteProgressState(int32_t state, platform::HWND window)
{
    if (state == update::EM_UpdateOK)
        Tell(window, u"MSG_NOTIFY_UP_TO_DATE", u"Your game is up to date.");
    else if (state == update::EM_UpdateFailed)
        Tell(window, u"MSG_NOTIFY_FAILED",
            u"The update did not finish. Open the launcher to see why.");
}

void NoteFailureEvent(uint32_t code, platform::HWND window)
{
    if (code == update::WM_DLFail || code == update::WM_MD5Fail)
        Tell(window, u"MSG_NOTIFY_FAILED",
            u"The update did not finish. Open the launcher to see why.");
}

void NoteDownloadProgress(double fraction)
{
    if (!(fraction >= 0) || !NoticesWanted())
        return;
    fraction = std::fmin(fraction, 1.0);
    // Whole percents: the entry is not redrawn for less.
    if (s_shownProgress >= 0 && std::fabs(fraction - s_shownProgress) < 0.01)
        return;
    s_shownProgress = fraction;
    platform::SetTaskbarProgress(kDesktopId, fraction);
}

} // namespace launcher
