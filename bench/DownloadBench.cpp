// The transfer (CFileDownLoad) against the curl command fetching the same 512 MiB file from
// the same nginx over loopback, alternating, median of three each. MEASURE_CPU picks the
// figure the last line compares: wall time, or CPU time.
#include "BenchSupport.h"
#include "base/Charset.h"
#include "support/NginxServer.h"
#include "update/FileDownload.h"

#include <cstdio>
#include <fstream>
#include <random>

// Writes a 512 MiB file into a local nginx's folder, has curl and the downloader fetch it in turn,
// and prints both medians and their ratio. The server and the temporary folder live until main
// returns, so they outlast the transfers. The downloader runs inside this process while curl is a
// child, so curl's figures include starting a program.
int main()
{
    testing_support::NginxServer server;
    if (!server.Running()) {
        std::printf("nginx did not start\n");
        return 1;
    }
    {
        std::mt19937 random(2);
        std::string block(1 << 20, '\0');
        for (char& c : block)
            c = static_cast<char>(random());
        std::ofstream out(server.Root() / "big.bin", std::ios::binary);
        for (int i = 0; i < 512; ++i) {
            // Flips the lowest bit of one more byte per pass, so no two of the 512 blocks are
            // alike: the first differs from the random block in byte 0, the second in bytes 0 and
            // 1.
            block[static_cast<size_t>(i)] ^= 1;
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    testing_support::TempFolder target;
    update::CFileDownLoad downloader;
    downloader.baseUrl = base::FromUtf8(server.Url("files/"));
    downloader.localFolder = base::FromUtf8(target.Path().string() + "/");
    downloader.localName = u"big.bin";
    downloader.remoteName = u"big.bin";
    std::string curlOutput = target / "curl.bin";
    std::vector<double> oursWall, oursCpu, curlWall, curlCpu;
    for (int run = 0; run < 3; ++run) {
        // The folder holds at most one 512 MiB copy at a time. Removing a missing file is no
        // error, as in the first run.
        std::filesystem::remove(target / "big.bin");
        bench_support::Timing curl = bench_support::TimeProgram(
            { "/usr/bin/curl", "-s", "-o", curlOutput, server.Url("files/big.bin") });
        std::filesystem::remove(curlOutput);
        bench_support::Timing ours = bench_support::TimeOurs([&] { downloader.Download(false); });
        curlWall.push_back(curl.wallSeconds);
        curlCpu.push_back(curl.cpuSeconds);
        oursWall.push_back(ours.wallSeconds);
        oursCpu.push_back(ours.cpuSeconds);
    }
    // With three runs Median takes index 3 / 2 = 1 of the sorted values.
    double wall = bench_support::Median(oursWall), cpu = bench_support::Median(oursCpu);
    double curlWallMedian = bench_support::Median(curlWall);
    double curlCpuMedian = bench_support::Median(curlCpu);
    std::printf(
        "512 MiB over loopback: download %.0f ms (%.0f ms CPU), curl %.0f ms (%.0f ms CPU)\n",
        wall * 1000, cpu * 1000, curlWallMedian * 1000, curlCpuMedian * 1000);
#if MEASURE_CPU
    std::printf("download cpu / curl cpu: %.2f\n", cpu / curlCpuMedian);
#else
    std::printf("download / curl: %.2f\n", wall / curlWallMedian);
#endif
    return 0;
}
