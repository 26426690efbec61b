// The MD5 check's digest against md5sum on the same 512 MiB file, in the page cache.
#include "BenchSupport.h"
#include "update/Md5Checksum.h"

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

// Writes 512 blocks of 1 MiB to a temporary file, then hashes it five times with the system's
// md5sum and five times with CMD5Checksum, alternating. It prints the median of both sides, the
// ratio and the digest of the last run.
int main()
{
    std::string path = "/tmp/clientupdate-md5-bench.bin";
    {
        std::mt19937 random(1);
        std::string block(1 << 20, '\0');
        for (char& c : block)
            c = static_cast<char>(random());
        // The enclosing scope destroys the stream, so the file is flushed and closed before
        // anything hashes it.
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 512; ++i) {
            // Flips one bit of byte i, so consecutive blocks differ without drawing new random
            // data.
            block[static_cast<size_t>(i)] ^= 1;
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
    }
    std::string ours;
    update::CMD5Checksum::FileMd5(path); // into the page cache
    std::vector<double> oursTimes;
    std::vector<double> md5sumTimes;
    for (int run = 0; run < 5; ++run) {
        md5sumTimes.push_back(bench_support::TimeProgram({ "/usr/bin/md5sum", path }).wallSeconds);
        oursTimes.push_back(bench_support::TimeOurs([&] {
            ours = update::CMD5Checksum::FileMd5(path);
        }).wallSeconds);
    }
    std::remove(path.c_str());
    double oursMedian = bench_support::Median(oursTimes);
    double md5sumMedian = bench_support::Median(md5sumTimes);
    std::printf(
        "512 MiB: CMD5Checksum %.0f ms (%.0f MiB/s), md5sum %.0f ms (%.0f MiB/s), digest %s\n",
        oursMedian * 1000, 512 / oursMedian, md5sumMedian * 1000, 512 / md5sumMedian, ours.c_str());
    std::printf("md5 / md5sum: %.2f\n", oursMedian / md5sumMedian);
    return 0;
}
