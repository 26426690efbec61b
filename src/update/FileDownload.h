// One patch file fetched over HTTP: resumed from a partial file, up to three spaced attempts
// per server, with the figures the scripts read while it runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace update {

// A byte count as the player reads it: bytes, KiB, MiB or GiB with one decimal.
std::u16string SizeText(int64_t bytes);

// Starts the transfer library once per process (the launcher calls it at start-up; the
// downloader makes sure of it too).
void InitializeTransfers();

// How Download ended.
enum class DownloadResult { Complete, Failed, NoDiskSpace, FolderNotWritable, Stopped };

class CFileDownLoad {
public:
    CFileDownLoad();
    virtual ~CFileDownLoad();
    CFileDownLoad(const CFileDownLoad&) = delete;
    CFileDownLoad& operator=(const CFileDownLoad&) = delete;

    // Filled by the preparation before a worker starts (main thread): base URLs ending in "/"
    // (an empty second one means there is none), the ports (used when greater than 0), the
    // proxy (empty: none, and none from the environment either), the local folder (put in
    // front of the name as it is; empty: the current folder), the local and remote names.
    std::u16string baseUrl;
    std::u16string baseUrl2;
    std::u16string proxy;
    std::u16string localFolder;
    std::u16string localName;
    std::u16string remoteName;
    int32_t port = -1;
    int32_t port2 = 0;
    // Limits of an attempt: the wait for a connection, and how long the transfer may stay under
    // 1 byte a second; the pause after the first failed attempt (doubled after the second).
    long connectTimeoutSeconds = 30;
    long lowSpeedSeconds = 60;
    int attemptSpacingMilliseconds = 1000;
    // Set by the preparation when the file must be fetched from its first byte (after the P2P
    // downloader gave up on it, for example): a partial file is dropped.
    bool startFromZero = false;
    // Set by the preparation for a patch without a digest: only a transfer whose length is
    // known (stated by the server, or the list's Size) and reached is complete.
    bool requireKnownLength = false;
    // The list's Size of the patch (-1: none): nothing beyond it is fetched, and a file of
    // another size is not complete.
    int64_t expectedSize = -1;
    // Set by the preparation for a patch in the game folder: the file the transfer makes is
    // recorded as the launcher's own download (PatchGuard.h), and the record goes again when
    // the transfer fails.
    bool recordOwnDownload = false;
    // An attempt that receives no byte of the file within this many seconds of its start (the
    // headers alone do not count) fails at once, and the player is told that the server is
    // given up on; one that has started keeps the low-speed rule above ([Download]
    // FirstByteSeconds of LumoDev.ini overrides it).
    long firstByteSeconds = 20;
    // Free space the transfer never takes: the larger of this and 5 % of the file system
    // ([Download] ReserveMiB of LumoDev.ini overrides it).
    int64_t reserveMiB = 1024;

    // A server that failed every attempt for a patch goes last for the rest of the run.
    bool ServerDemoted(bool second) const { return m_demoted[second ? 1 : 0].load(); }
    void DemoteServer(bool second) { m_demoted[second ? 1 : 0].store(true); }

    // Makes up to three attempts against one server (spaced as above), writing to
    // "<name>.part" and renaming it to the name once complete. Returns 1 when complete, 0
    // otherwise; Result() tells why. A failure on the last server shows the failure box.
    int Download(bool useSecondServer);
    // The same, where `lastServer` says whether this is the last server tried for the patch.
    int Download(bool useSecondServer, bool lastServer);
    DownloadResult Result() const { return m_result.load(); }

    // Asks a running Download to end: the transfer aborts within a second, and the wait
    // between attempts ends at once.
    void RequestStop() { m_stop.store(true); }
    void ClearStop() { m_stop.store(false); }
    bool StopRequested() const { return m_stop.load(); }

    // ---- figures, written by the worker and read whole by the main thread
    // The whole file's size as far as known (100 until the server tells), never less than what
    // has arrived; the bytes this attempt received; the size the attempt started from; bytes
    // per second of this attempt.
    std::atomic<int64_t> totalBytes { 100 };
    std::atomic<int64_t> receivedBytes { 0 };
    std::atomic<int64_t> resumeFrom { 0 };
    std::atomic<float> speed { 0 };
    std::atomic<uint64_t> freeBytes { 0 };
    // Raised when the disk has fewer free bytes than are still to come, or filled up.
    std::atomic<bool> noDiskSpace { false };

    // Bytes on disk so far: receivedBytes + resumeFrom.
    int64_t BytesNow() const { return receivedBytes.load() + resumeFrom.load(); }
    // Clears the disk-space flag; true (with the folder and the mebibytes still to come) when
    // it was set.
    bool TakeDiskWarning(std::u16string& folder, double& remainingMiB);
    // The free bytes the transfer leaves alone in `folder`.
    int64_t ReserveBytes(const std::string& folder) const;

    // The local path of the file and of its partial form.
    std::string LocalPath() const;
    std::string PartialPath() const;

    // Speed cap in KiB/s read from LumoDev.ini ([Download] MaxSpeedKiB; 0 or missing: none).
    static int64_t ConfiguredSpeedLimit();
    // A whole number of [Download] in LumoDev.ini (negative values as 0), or `fallback`.
    static int32_t DownloadSetting(const char16_t* key, int32_t fallback);

    // The P2P downloader, working in `folder`, reported failure, which it does for a full disk
    // or a folder it cannot write: tells the player which, in the boxes of this transfer, or
    // that it failed.
    void ShowP2PFailureBox(const std::string& folder);

private:
    friend struct TransferCallbacks;
    enum class Attempt { Complete, Failed, Silent, RestartFromZero, NoDiskSpace, Stopped };
    // Opens "<name>.part" for the transfer: an existing partial file, or a new one; never
    // through a link. -1 (with the player told) when it cannot.
    int OpenPartialFile(const std::string& partial);
    Attempt Transfer(int fd, int64_t offset, bool useSecondServer);
    bool SleepUnlessStopped(int milliseconds) const;
    void ShowFailureBox() const;
    void ShowDiskSpaceBox();
    // What a stop for space found: the patch's size (`sizeKnown`: as the list or the server
    // gave it; else the bytes that arrived), the free bytes, the reserve.
    void RecordNoSpace(int64_t patchBytes, bool sizeKnown, int64_t free, int64_t reserve,
        const std::string& folder);
    void ShowLinkBox(const std::string& path) const;
    void ShowFolderBox(int error) const;

    std::atomic<bool> m_stop { false };
    std::atomic<DownloadResult> m_result { DownloadResult::Failed };
    std::mutex m_warningLock; // guards the two figures below
    std::u16string m_diskCheckFolder;
    double m_remainingBytes = 0;
    // What the last stop for space found (see RecordNoSpace).
    int64_t m_neededBytes = 0;
    bool m_sizeKnown = false;
    int64_t m_freeBytes = 0;
    int64_t m_reserveBytes = 0;
    std::atomic<bool> m_demoted[2] { false, false };
    std::atomic<bool> m_fileTooLarge { false }; // the last stop was a file-size limit
};

} // namespace update
