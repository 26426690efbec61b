// The launcher's side of a data patch: applying it on a worker, telling the player why one is
// refused, and finishing an interrupted one at the next start.
#include "Events.h"
#include "FileDownload.h"
#include "PatchGuard.h"
#include "Workers.h"
#include "base/Charset.h"
#include "base/DebugTrace.h"
#include "base/SafeFormat.h"
#include "config/LauncherGlobals.h"
#include "platform/FileSystem.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace update {

namespace {

// The module folder as UTF-8 with normalized separators. Applying and recovery both use it, so an
// interrupted patch is looked for in the folder where it was started.
std::string GameFolder()
{
    return platform::NormalizeSeparators(base::ToUtf8(config::ModuleFolder));
}

// The player's message for a patch that was not applied.
std::u16string RefusalText(const install::ApplyReport& report, const std::u16string& patch)
{
    std::u16string file = base::FromUtf8(report.file);
    std::u16string reason = base::FromUtf8(report.reason);
    switch (report.result) {
    case install::ApplyResult::FileChanged:
        return base::FormatText(LocalizedText(u"MSG_DATA_PATCH_CHANGED",
                                    u"The patch %s was not applied: the game file %s is not the "
                                    u"one it was made for (changed by a mod or by hand). Nothing "
                                    u"was changed."),
            { patch, file });
    case install::ApplyResult::FileMissing:
        return base::FormatText(LocalizedText(u"MSG_DATA_PATCH_MISSING",
                                    u"The patch %s was not applied: the game file %s is missing. "
                                    u"Nothing was changed."),
            { patch, file });
    case install::ApplyResult::InTheWay:
        return base::FormatText(LocalizedText(u"MSG_DATA_PATCH_IN_THE_WAY",
                                    u"The patch %s was not applied: %s is in the way (a link, a "
                                    u"folder, or a file that is not the game's). Nothing was "
                                    u"changed."),
            { patch, file });
    case install::ApplyResult::NoSpace:
        return base::FormatText(LocalizedText(u"MSG_DATA_PATCH_SPACE",
                                    u"Not enough free space to apply the patch %s: it writes %s, "
                                    u"the disk has %s free, and %s must stay free."),
            { patch, SizeText(static_cast<int64_t>(report.neededBytes)),
                SizeText(static_cast<int64_t>(report.freeBytes)),
                SizeText(static_cast<int64_t>(report.reserveBytes)) });
    case install::ApplyResult::WriteFailed:
        return base::FormatText(LocalizedText(u"MSG_DATA_PATCH_WRITE",
                                    u"The patch %s could not write %s (%s). The game files are "
                                    u"as they were."),
            { patch, file, reason });
    // Covers the remaining results. The file alone may not explain these, so the report's whole
    // description is shown.
    default:
        return base::FormatText(LocalizedText(u"MSG_DATA_PATCH_DAMAGED",
                                    u"The patch %s is damaged or not made for this game: %s. "
                                    u"Nothing was changed."),
            { patch, base::FromUtf8(report.Describe()) });
    }
}

} // namespace

// Applies the patch, tells the player about a refusal, tidies up and only then posts the result. A
// run that was asked to stop posts no event from here.
void applyDataPatch::Run()
{
    RunReported("applyDataPatch", WM_ExecFail, [this] {
        bool ok = false, keep = false;
        if (!m_lock.TryTake()) {
            DebugTrace("applyDataPatch: another patch holds the patch lock; %s is not applied",
                m_job.path.c_str());
        } else {
            install::ApplyOptions options;
            options.reserveBytes = m_job.reserveBytes;
            // The patch code writes its progress into this object's figures while it runs.
            options.figures = &m_figures;
            // Lets the patch code ask during its work whether it should stop.
            options.stopped = [this] { return StopRequested(); };
            install::ApplyReport report
                = install::ApplyDataPatch(GameFolder(), m_job.path, options);
            DebugTrace("applyDataPatch: %s: %s", m_job.path.c_str(), report.Describe().c_str());
            ok = report.Ok();
            // Stopped while staging: the patch and what was staged wait for the next start.
            keep = report.result == install::ApplyResult::Stopped;
            // A stop is not a refusal, so it brings up no message. The box is requested through
            // the main thread, and the worker waits for that call to return before it goes on.
            if (!ok && !keep)
                ScriptMessageBox(u"Data patch", RefusalText(report, m_job.name), u"Error");
        }
        // A patch that was applied or refused is not needed again, so its file goes. The download
        // record is dropped only when the file was really deleted; if unlink fails, both stay.
        if (!keep && ::unlink(m_job.path.c_str()) == 0)
            ForgetOwnDownload(m_job.name);
        m_lock.Release();
        StopTimer(kDownloadTimer);
        // Cleared before the event is posted, so a handler of the event no longer finds an
        // installation in progress.
        m_installing.store(false);
        // After a stop request the worker leaves at once, without the pause and without an event.
        if (StopRequested())
            return;
        // The control shows the last figures before the event.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        PostEvent(ok ? WM_ExecOK : WM_ExecFail);
    });
}

// Returns true when the launcher can go on: the interrupted patch was dealt with, or it was
// undone. False means the game files may be in a mixed state, and the player has been told which
// file is the obstacle.
bool RecoverDataPatch()
{
    install::ApplyReport report = install::RecoverInterruptedPatch(GameFolder());
    if (report.Ok())
        return true;
    // Logged before the result is examined, so an undone patch leaves a trace too although the
    // player sees no message.
    DebugTrace("RecoverDataPatch: %s", report.Describe().c_str());
    if (report.result == install::ApplyResult::WriteFailed)
        return true; // undone: the game is as it was before that patch
    ScriptMessageBox(u"Data patch",
        base::FormatText(LocalizedText(u"MSG_DATA_PATCH_RECOVERY",
                             u"An interrupted update could be neither finished nor undone at %s "
                             u"(%s). Free some disk space or check the game folder's "
                             u"permissions, then start the launcher again."),
            { base::FromUtf8(report.file), base::FromUtf8(report.reason) }),
        u"Error");
    return false;
}

} // namespace update
