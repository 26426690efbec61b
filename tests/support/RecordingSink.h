// A stand-in for the script side of the update engine: records every report in order.
#pragma once

#include "base/Charset.h"
#include "platform/Window.h"
#include "update/Events.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

// Turns each report of the update engine into one line of text and keeps the lines in order, so a
// test can compare them with what it expects. The object registers itself as the engine's sink
// while it lives, and the destructor takes it out again. Reports from different threads meet in
// Add(), and m_lock guards the list. GetString is a question rather than a report, so it leaves no
// line. A test starts some work, calls PumpUntilEvent() and then reads Lines().
class RecordingSink : public update::EventSink {
public:
    // Made on the main thread, which then answers the workers.
    RecordingSink()
    {
        update::SetEventSink(this);
        update::PrepareMainThreadCalls();
    }
    ~RecordingSink() override { update::SetEventSink(nullptr); }

    void PostEvent(uint32_t code) override { Add("event " + EventName(code)); }
    void StartTimer(uint32_t id, uint32_t milliseconds) override
    {
        Add("start timer " + std::to_string(id) + " " + std::to_string(milliseconds));
    }
    void StopTimer(uint32_t id) override { Add("stop timer " + std::to_string(id)); }
    void CallScript(
        const char16_t* function, const std::vector<update::ScriptArgument>& arguments) override
    {
        // A function Show with the arguments 5 and "abc" becomes the line "Show(5, abc)".
        std::string line = base::ToUtf8(function) + "(";
        for (size_t i = 0; i < arguments.size(); ++i) {
            if (i > 0)
                line += ", ";
            if (auto* number = std::get_if<int32_t>(&arguments[i]))
                line += std::to_string(*number);
            else
                line += base::ToUtf8(std::get<std::u16string>(arguments[i]));
        }
        Add(line + ")");
    }
    // `texts` is read without m_lock, so fill it before starting work that may ask for a text.
    std::u16string GetString(const char16_t*, const char16_t* key) override
    {
        auto found = texts.find(base::ToUtf8(key));
        return found == texts.end() ? std::u16string(key) : base::FromUtf8(found->second);
    }
    void ShowBox(const std::u16string& text, const std::u16string& caption) override
    {
        Add("box " + base::ToUtf8(caption) + ": " + base::ToUtf8(text));
    }

    static std::string EventName(uint32_t code)
    {
        static const char* kNames[] = { "WM_DLOK", "WM_DLFail", "WM_MD5OK", "WM_MD5Fail",
            "WM_ExecOK", "WM_ExecFail", "WM_UpdateOK", "WM_RegionError", "WM_VersionBetter" };
        // The nine names cover 0x8064 to 0x806C in order: 0x8066 is index 2, WM_MD5OK. Other codes
        // become decimal text, so 0x8063 gives "32867".
        return code >= 0x8064 && code <= 0x806C ? kNames[code - 0x8064] : std::to_string(code);
    }

    std::vector<std::string> Lines()
    {
        std::lock_guard guard(m_lock);
        return m_lines;
    }
    void Clear()
    {
        std::lock_guard guard(m_lock);
        m_lines.clear();
    }
    // Answers the workers' calls on this (the main) thread until a line starting with "event"
    // arrives or the time is up; true when one came.
    bool PumpUntilEvent(std::chrono::milliseconds limit = std::chrono::seconds(30))
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            // Called without m_lock held, since an answered call that reports through Add() would
            // otherwise deadlock on it.
            platform::AnswerPendingSends();
            {
                std::lock_guard guard(m_lock);
                // The search covers all the lines kept so far, so an event left from an earlier
                // step ends the wait at once; call Clear() between steps.
                for (const std::string& line : m_lines)
                    if (line.rfind("event ", 0) == 0)
                        return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // Texts GetString answers (the key itself when missing).
    std::map<std::string, std::string> texts;

private:
    void Add(std::string line)
    {
        std::lock_guard guard(m_lock);
        m_lines.push_back(std::move(line));
    }
    std::mutex m_lock;
    std::vector<std::string> m_lines;
};

} // namespace testing_support
