// Desktop notifications and the task bar entry's progress, over the session bus
// (org.freedesktop.Notifications and the launcher-entry signal). Every call returns at once:
// the bus is reached on a thread of its own, and where there is no session bus or no service
// answers, nothing happens.
#pragma once

#include <functional>
#include <string>

namespace platform {

struct Notification {
    std::u16string application; // the program's name as the desktop shows it
    std::u16string title;
    std::u16string body;
};

// Shows `notification`. `clicked` runs on the bus thread when the player clicks it (its
// default action); a later notification replaces the earlier one and its click.
void ShowNotification(const Notification& notification, std::function<void()> clicked);

// The progress on the task bar entry of `desktopId` (as "clientupdate.desktop"): 0 to 1, or
// below 0 to hide it. Desktops without the launcher-entry protocol ignore it.
void SetTaskbarProgress(const std::string& desktopId, double progress);

// Ends the bus thread, dropping what it has not sent (shut-down; tests start over).
void StopNotifications();

} // namespace platform
