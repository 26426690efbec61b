// The web seeds of qzP2P.exe: fills the pieces that no connected peer has from the patch
// servers, over HTTP ranges of our own (libtorrent's web-seed path costs several times the CPU
// of a plain transfer for the same bytes).
//
// With v1 piece hashes (every torrent verlist writes), fetched bytes are written straight into
// the private copy, and each piece is read back and checked against its SHA-1 on a thread of
// its own while the next bytes arrive; it counts once its hash matched. libtorrent is kept off
// those pieces by their priority (0 while claimed) and learns of them by a recheck once the patch
// is complete, before it seeds. A v2-only torrent gives its pieces to libtorrent instead
// (add_piece), which checks and writes them.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace p2p {

// Writes a line to stderr when CLIENTUPDATE_TRACE=1.
void Log(const char* format, const std::string& detail = {});

class WebSeedFetcher {
public:
    // `file` is the private copy that libtorrent downloads into; `wake` is called from the
    // fetcher's threads when the pieces in hand are all written, so that the owner looks again.
    // `handle` may be empty for an early start, before the session exists (v1 hashes only):
    // the fetcher then takes the first ranges as nobody else has them, until Attach.
    WebSeedFetcher(lt::torrent_handle handle, std::shared_ptr<lt::torrent_info const> info,
        std::vector<std::string> urls, int64_t capBytes, std::string file,
        std::function<void()> wake);
    ~WebSeedFetcher();
    WebSeedFetcher(const WebSeedFetcher&) = delete;
    WebSeedFetcher& operator=(const WebSeedFetcher&) = delete;

    void Start();
    // Joins the torrent once the session has added it: the pieces claimed so far are kept from
    // libtorrent from now on.
    void Attach(lt::torrent_handle handle, std::function<void()> wake);
    // The pieces in hand or written (for the torrent's initial priorities).
    std::vector<int> Claimed() const;
    // Nothing is fetched before `until` (peers that turn up first serve the pieces they have);
    // an earlier time shortens the wait.
    void HoldUntil(std::chrono::steady_clock::time_point until);
    // Stops fetching and checking and closes the private copy: a file open for writing cannot
    // be run.
    void CloseFile();
    // Fetches nothing new, lets the range in flight arrive (its bytes are already on their way
    // and would be fetched again) and waits until its pieces are checked, at most `limit`;
    // then stops as CloseFile does. For an end asked for (the launcher's pause).
    void Drain(std::chrono::milliseconds limit);
    // libtorrent's verdict on a piece given with add_piece, from its alerts.
    void HashFailed(int piece);
    // The pieces checked and written by the fetcher itself (all false for a v2-only torrent).
    std::vector<bool> WrittenPieces() const;
    // Bytes received from the servers so far.
    int64_t ReceivedBytes() const { return m_received.load(); }
    // The errno of a failed write into the private copy (disk full, ...); 0 while none.
    int WriteError() const { return m_writeError.load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Transfer;

    void Run();
    void FetchRuns();
    std::pair<int, int> NextRun();
    bool Fetch(int first, int count);
    void Claim(int first, int count);
    void Release(int piece);
    bool Store(Transfer& transfer, const char* data, size_t size);
    void PieceArrived(int piece, std::vector<char> data);
    void CheckLoop();
    void Pace(size_t bytes);
    static size_t Write(char* data, size_t size, size_t count, void* context);
    static size_t Header(char* data, size_t size, size_t count, void* context);
    static int Progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    lt::torrent_handle m_handle;
    std::shared_ptr<lt::torrent_info const> m_info;
    std::vector<std::string> m_urls;
    int64_t m_cap;
    std::string m_file;
    std::function<void()> m_wake;
    bool m_direct; // pieces checked against v1 hashes and written here
    std::atomic<bool> m_attached { false }; // m_handle is set (early starts set it later)
    CURL* m_curl = nullptr; // the fetch thread's handle, kept between ranges
    int m_fd = -1;
    size_t m_server = 0;
    bool m_started = false; // libtorrent has set the torrent up (fetch thread only)
    int64_t m_paced = 0; // bytes received under the cap
    Clock::time_point m_paceStart;
    std::atomic<bool> m_stop { false };
    std::atomic<bool> m_draining { false };
    bool m_fetching = true; // the fetch thread runs (guarded by m_lock)
    std::atomic<int64_t> m_received { 0 };
    std::atomic<Clock::rep> m_holdUntil { 0 }; // steady clock ticks
    std::atomic<int> m_writeError { 0 };

    mutable std::mutex m_lock; // guards what follows
    std::condition_variable m_queueChanged;
    std::deque<int> m_queue; // pieces written, waiting for their check
    bool m_checking = false; // the checker has a piece in hand
    std::set<int> m_claimed; // priority 0 while the fetcher has them in hand
    std::vector<bool> m_written; // written and checked
    std::map<int, Clock::time_point> m_added; // given to libtorrent, not yet confirmed
    std::map<int, std::set<size_t>> m_failedBy; // the servers whose copy of a piece failed
    std::map<int, size_t> m_sourceOf; // the server a piece in hand was asked of
    std::set<int> m_peerFailed; // pieces a peer sent damaged

    std::thread m_checker;
    std::thread m_thread;
};

} // namespace p2p
