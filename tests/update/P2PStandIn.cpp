// A stand-in for the P2P downloader, installed as qzP2P.exe by the tests. What it does is read
// from p2p-control.txt in its working folder; it records its arguments in p2p-args.txt and
// each start in p2p-starts.txt. Behaviours:
//   complete   copies p2p-source.bin to the patch's name (the torrent name without
//              ".torrent") and writes status 4
//   fail, http writes status 5, or 7
//   progress   writes 52, an empty line, 31.5, an empty line, 2; then waits for stop.txt and
//              completes
//   crash      ends without a final code on its first start; completes on the next
//   garbage    writes values no number can hold, then completes
//   late       takes its mutex after 500 ms, then completes
//   never      ends at once, without its mutex
//   exit5      ends with exit code 5 without writing a status (a full disk)
//   linger     as progress, but on SIGTERM (a pause) it takes 2 s to end, then writes
//              p2p-ended.txt; its next start completes
#include "platform/NamedMutex.h"
#include "update/P2PContract.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteStatus(const std::string& text)
{
    std::ofstream(update::kP2PStatusFile, std::ios::binary) << text;
}

void Sleep(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

volatile std::sig_atomic_t g_terminated = 0;

void Complete(const std::string& torrent)
{
    std::string patch = torrent.substr(0, torrent.size() - std::string(".torrent").size());
    std::filesystem::copy_file(
        "p2p-source.bin", patch, std::filesystem::copy_options::overwrite_existing);
    WriteStatus(update::FormatP2PStatus(100, 0, update::kP2PComplete));
}

} // namespace

int main(int argc, char** argv)
{
    {
        std::ofstream arguments("p2p-args.txt", std::ios::binary);
        for (int i = 1; i < argc; ++i)
            arguments << argv[i] << "\n";
    }
    std::ofstream("p2p-starts.txt", std::ios::app) << "start\n";
    int starts = 0;
    {
        std::istringstream lines(ReadText("p2p-starts.txt"));
        for (std::string line; std::getline(lines, line);)
            ++starts;
    }
    std::string mode = ReadText("p2p-control.txt");
    while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r'))
        mode.pop_back();
    std::string torrent = argc > 3 ? argv[3] : "patch.torrent";
    if (mode == "never")
        return 0;
    if (mode == "late")
        Sleep(500);
    platform::NamedMutex running(update::kP2PRunningMutex);
    if (mode == "crash" && starts == 1) {
        Sleep(300);
        return 3;
    }
    if (mode == "exit5") {
        Sleep(100);
        return update::kP2PFailed;
    }
    if (mode == "linger" && starts == 1) {
        std::signal(SIGTERM, [](int) { g_terminated = 1; });
        WriteStatus("52\n31.5\n2\n");
        while (!g_terminated)
            Sleep(20);
        Sleep(2000);
        std::ofstream("p2p-ended.txt") << "ended\n";
        return 0;
    }
    Sleep(100);
    if (mode == "fail") {
        WriteStatus(update::FormatP2PStatus(0, 0, update::kP2PFailed));
    } else if (mode == "http") {
        WriteStatus(update::FormatP2PStatus(0, 0, update::kP2PSwitchToHttp));
    } else if (mode == "progress") {
        WriteStatus("52\n\n31.5\n\n2\n");
        while (!std::filesystem::exists("stop.txt"))
            Sleep(20);
        Complete(torrent);
    } else if (mode == "garbage") {
        WriteStatus("zz\nnan\n99999999999999999999\n");
        Sleep(500);
        Complete(torrent);
    } else {
        Complete(torrent);
    }
    Sleep(1000); // stays a while, as the real one does
    return 0;
}
