// One player fetching a 256 MiB patch through the P2P downloader with nginx as its only source
// (the web seed), against the launcher's own HTTP transfer of the same file from the same
// nginx, alternating, median of five each.
#include "BenchSupport.h"
#include "base/Charset.h"
#include "support/NginxServer.h"
#include "update/FileDownload.h"

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <random>
#include <thread>

// Has nginx serve a random 256 MiB file and a torrent built from it, then fetches that file five
// times with CFileDownLoad and five times with the QZP2P_BINARY program. TimeDownloader starts
// that program as a child process and follows it through the status file it writes, returning the
// elapsed seconds. The child's CPU time goes to g_downloaderCpu instead, which main reads at the
// end. The file, the torrent and the player's settings must be in place before the first run.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
std::vector<double> g_downloaderCpu; // CPU seconds of each downloader run

// Seconds until the downloader reports the patch complete (status 4); negative when it failed.
double TimeDownloader(const testing_support::NginxServer& server, const std::string& folder)
{
    std::filesystem::remove_all(folder + "/Download");
    std::filesystem::remove(folder + "/big.bin");
    // A status file left by the previous run would hold a 4 on its third line and end the wait
    // below at once.
    std::filesystem::remove(folder + "/qzP2Pinfo.txt");
    std::string self = folder + "/";
    std::string url = server.Url("files/");
    std::vector<std::string> arguments { QZP2P_BINARY, self, self, "big.bin.torrent", url, "15000",
        "-1" };
    std::vector<char*> argv;
    // These pointers lead into the strings of arguments, which must stay alive and unchanged until
    // posix_spawn has returned. The null after them ends the list.
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child starts in the player's folder; this process keeps its own working directory.
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    setenv("CLIENTUPDATE_DISPLAY", "headless", 1);
    auto start = Clock::now();
    pid_t pid = 0;
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    double seconds = -1;
    // Polls with a 5 ms pause, so the measured time can be late by about one pause. A status file
    // that is missing or has fewer than three lines leaves code empty, and the loop simply tries
    // again.
    while (Clock::now() - start < std::chrono::minutes(5)) {
        std::ifstream status(folder + "/qzP2Pinfo.txt");
        std::string amount, speed, code;
        std::getline(status, amount);
        std::getline(status, speed);
        std::getline(status, code);
        if (code == "4")
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // Codes 5 and 7 end the wait too, but seconds stays at -1, which main takes as a failure.
        // Running into the five minutes gives the same result.
        if (code == "4" || code == "5" || code == "7")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGKILL);
    // Waiting after the kill reaps the child and yields the user and system time it used, for a
    // failed run as well.
    rusage usage {};
    ::wait4(pid, nullptr, 0, &usage);
    g_downloaderCpu.push_back(
        bench_support::Seconds(usage.ru_utime) + bench_support::Seconds(usage.ru_stime));
    return seconds;
}

} // namespace

int main()
{
    testing_support::NginxServer server;
    if (!server.Running()) {
        std::printf("nginx did not start\n");
        return 1;
    }
    testing_support::TempFolder source;
    {
        std::mt19937 random(3);
        std::string block(1 << 20, '\0');
        for (char& c : block)
            c = static_cast<char>(random());
        std::ofstream out(server.Root() / "big.bin", std::ios::binary);
        for (int i = 0; i < 256; ++i) {
            block[static_cast<size_t>(i)] ^= 1;
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    lt::file_storage files;
    lt::add_files(files, (server.Root() / "big.bin").string());
    lt::create_torrent torrent(files);
    // The hashes are computed from the file on disk, so big.bin must be complete and closed by
    // now. The second argument is the folder that holds the file, not the file itself.
    lt::set_piece_hashes(torrent, server.Root().string());
    std::string encoded;
    lt::bencode(std::back_inserter(encoded), torrent.generate());
    server.Serve("big.bin.torrent", encoded);

    testing_support::TempFolder player;
    player.Write("LumoDev.ini", "[P2P]\r\nDHT=0\r\nLSD=0\r\nUPnP=0\r\nNATPMP=0\r\n");
    update::CFileDownLoad downloader;
    downloader.baseUrl = base::FromUtf8(server.Url("files/"));
    // The HTTP copy gets a subfolder of its own, so neither transfer meets the other's big.bin.
    downloader.localFolder = base::FromUtf8(player.Path().string() + "/http/");
    std::filesystem::create_directories(player / "http");
    downloader.localName = u"big.bin";
    downloader.remoteName = u"big.bin";
    std::vector<double> http, p2p;
    for (int run = 0; run < 5; ++run) {
        std::filesystem::remove(player / "http/big.bin");
        http.push_back(bench_support::TimeOurs([&] { downloader.Download(false); }).wallSeconds);
        double seconds = TimeDownloader(server, player.Path().string());
        if (seconds < 0) {
            std::printf("the downloader did not complete\n");
            return 1;
        }
        p2p.push_back(seconds);
    }
    double p2pMedian = bench_support::Median(p2p), httpMedian = bench_support::Median(http);
    std::printf(
        "256 MiB over loopback: p2p downloader %.0f ms (%.0f ms CPU), http transfer %.0f ms\n",
        p2pMedian * 1000, bench_support::Median(g_downloaderCpu) * 1000, httpMedian * 1000);
    std::printf("p2p web seed / http: %.2f\n", p2pMedian / httpMedian);
    std::printf("  (target: at most 1.25)\n");
    return 0;
}
