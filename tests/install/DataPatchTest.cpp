// Data patches made from real trees and applied to copies of them: every operation, the
// refusals before anything is written, hostile patches, a process killed at random moments,
// and failures of the file system during the commit.
#include "install/DataPatch.h"

#include "install/Applier.h"
#include "install/BranchFilter.h"
#include "install/Digests.h"
#include "install/Maker.h"
#include "support/TempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

// Spawn passes this to posix_spawn so that the child runs with the test's own environment. POSIX
// leaves the declaration to the program.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;

// Every file below `root`: its content's digest and its mode; links as their target.
using Snapshot = std::map<std::string, std::string>;

// Two trees count as equal when their maps are equal. Folders get no entry of their own, so an
// empty folder left behind makes no difference to a comparison.
Snapshot Take(const fs::path& root)
{
    Snapshot files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        std::string path = it->path().lexically_relative(root).generic_string();
        // Links have to be tested first, because is_regular_file() follows a link and would digest
        // the file it points to. The iterator does not descend into linked folders either.
        if (it->is_symlink()) {
            files[path] = "link " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            std::ifstream in(it->path(), std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), {});
            install::Digest digest
                = install::Sha256Of(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            struct stat info;
            ::lstat(it->path().c_str(), &info);
            // The permission bits are printed in decimal, so a file of mode 0644 ends in " 420"
            // and one of 0755 in " 493". A change of mode alone therefore makes two snapshots
            // differ.
            files[path] = install::DigestHex(digest) + " " + std::to_string(info.st_mode & 0777);
        }
    }
    return files;
}

// Creates the parent folders as needed and replaces a file already there. The mode is set
// explicitly after the stream has closed, so the umask has no influence on what Take records.
void Write(const fs::path& path, const std::string& bytes, fs::perms mode = fs::perms(0644))
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, mode);
}

// The same size and seed give the same bytes on every run. Only whole groups of eight are filled:
// with a size of 20, bytes 0 to 15 are random and the last four stay zero.
std::string Noise(size_t size, uint64_t seed)
{
    std::mt19937_64 random(seed);
    std::string bytes(size, '\0');
    for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t value = random();
        std::memcpy(&bytes[i], &value, 8);
    }
    return bytes;
}

// Returns an empty string on success and the maker's error otherwise, so that a test comparing the
// result with "" prints the reason when it fails.
std::string Make(const fs::path& oldDir, const fs::path& newDir, const fs::path& patch,
    install::MakeReport* out = nullptr, uint64_t segmentBytes = 0)
{
    install::MakeOptions options;
    options.segmentBytes = segmentBytes;
    // The two versions are fixed for every patch made here. The verlist test relies on them when
    // it lists a patch for 1.0 to 1.1 and then for 1.2.
    options.fromVersion = "1.0";
    options.toVersion = "1.1";
    options.level = 3;
    install::MakeReport report = install::MakeDataPatch(oldDir, newDir, patch, options);
    if (out)
        *out = report;
    return report.ok ? std::string() : report.error;
}

// Old and new trees with every kind of change, and files the patch leaves alone.
void BuildTrees(const TempFolder& folder)
{
    fs::path old = folder.Path() / "old", now = folder.Path() / "new";
    std::string pack = Noise(3 << 20, 1);
    Write(old / "data/pack.bin", pack);
    // Seven bytes go in at offset 1000000, so everything after them sits seven places later.
    // Comparing the files position by position would find almost nothing alike in the last two
    // thirds.
    Write(now / "data/pack.bin", pack.substr(0, 1000000) + "changed" + pack.substr(1000000));
    Write(old / "readme.txt", "version 1.0\n");
    Write(now / "readme.txt", "version 1.1\n");
    Write(old / "bin/start.sh", "#!/bin/sh\n");
    // The content is the same on both sides and only the mode goes from 0644 to 0755, which calls
    // for a change of mode without new bytes.
    Write(now / "bin/start.sh", "#!/bin/sh\n", fs::perms(0755));
    Write(old / "gone.txt", "old\n");
    std::string texture = Noise(50000, 2);
    Write(old / "data/texture.bin", texture);
    // Identical bytes under another path, and nothing left at the old one: a pure move. The level
    // below also moves but grows by 13 bytes, so it needs a move and a delta together.
    Write(now / "assets/texture.bin", texture);
    std::string level = Noise(40000, 3);
    Write(old / "data/level.map", level);
    Write(now / "assets/level.map", level + "one more room");
    Write(old / "empty-then-not", "");
    Write(now / "empty-then-not", "now there is something");
    Write(old / "not-then-empty", "something");
    Write(now / "not-then-empty", "");
    Write(now / "added/deep/new.txt", "new\n");
    Write(old / "kept.txt", "kept\n");
    Write(now / "kept.txt", "kept\n");
    // A program whose code moved: made as a byte-wise diff or with the branch filter.
    std::ifstream program("/bin/ls", std::ios::binary);
    std::string code((std::istreambuf_iterator<char>(program)), {});
    Write(old / "bin/game", code, fs::perms(0755));
    // The 100 bytes in the middle shift the second half of the program, so relative branches that
    // cross that point have other distances than before. The XOR then changes one byte in the
    // first half.
    code.insert(code.size() / 2, std::string(100, '\x90'));
    code[code.size() / 4] ^= 0x55;
    Write(now / "bin/game", code, fs::perms(0755));
    // A file that becomes a folder.
    Write(old / "maps", "a file\n");
    // The old tree has a regular file named maps, which has to go before a folder of the same name
    // can hold north.map.
    Write(now / "maps/north.map", "a folder now\n");
}

// Applies in this process with the default options. The test that kills the applier runs it as a
// separate program instead.
install::ApplyReport Apply(const fs::path& folder, const fs::path& patch)
{
    return install::ApplyDataPatch(folder, patch, {});
}

// Makes one patch that needs six kinds of operation, applies it to a copy of the old tree and
// compares the result with the new tree, then applies it a second time to show that nothing is
// left to do.
TEST(DataPatchTest, RoundTripWithEveryOperation)
{
    TempFolder folder;
    BuildTrees(folder);
    fs::path old = folder.Path() / "old", now = folder.Path() / "new";
    // A file of more than 64 MiB with small changes, made here, cut into segments of 16 MiB
    // (each against the old bytes around it).
    std::string big = Noise(70u << 20, 9);
    Write(old / "data/huge.pak", big);
    // The six bytes replace six others, so nothing moves there. The five inserted below at 69 MiB
    // shift only the tail. With segments of 16 MiB the first change lies in the first segment and
    // the second in the fifth, which starts at 64 MiB.
    big.replace(1u << 20, 6, "HUGE!!");
    big.insert(69u << 20, "grown");
    Write(now / "data/huge.pak", big);
    big = {};
    install::MakeReport made;
    ASSERT_EQ(Make(old, now, folder / "p.cudp", &made, 16u << 20), "");
    using Op = install::Operation;
    // The report counts operations in an array indexed by the enumerator's value, hence the cast.
    for (Op op : { Op::Add, Op::Delete, Op::Delta, Op::Mode, Op::Move, Op::MoveDelta })
        EXPECT_GE(made.operations[static_cast<size_t>(op)], 1u) << install::OperationName(op);
    // The deltas carry what changed, not the files.
    EXPECT_LT(fs::file_size(folder / "p.cudp"), 1u << 20);

    fs::copy(old, folder / "game", fs::copy_options::recursive);
    // A file that neither tree knows. The patch has to leave it in place.
    Write(folder.Path() / "game/mods/mine.txt", "the player's own\n");
    install::ApplyReport report = Apply(folder / "game", folder / "p.cudp");
    ASSERT_TRUE(report.Ok()) << report.Describe();
    Snapshot expected = Take(now);
    // The expected state is the new tree plus the player's file. Its entry comes from the patched
    // folder, and at() throws if the file is gone.
    expected["mods/mine.txt"] = Take(folder / "game").at("mods/mine.txt");
    EXPECT_EQ(Take(folder / "game"), expected);
    EXPECT_FALSE(fs::exists(folder.Path() / "game" / install::kStageFolder));

    // Applied again: everything is found as the patch makes it.
    report = Apply(folder / "game", folder / "p.cudp");
    ASSERT_TRUE(report.Ok()) << report.Describe();
    // The files already have their new content, so a repeated run must succeed without rewriting
    // one of them.
    EXPECT_EQ(report.filesWritten, 0u);
    EXPECT_EQ(Take(folder / "game"), expected);
}

// Each case starts from a fresh copy of the old tree, spoils one thing in it and expects a
// particular result and file name, with the spoiled tree left exactly as it was.
TEST(DataPatchTest, RefusesBeforeWritingAnything)
{
    TempFolder folder;
    BuildTrees(folder);
    ASSERT_EQ(Make(folder.Path() / "old", folder.Path() / "new", folder / "p.cudp"), "");
    // The links in the cases below point here, beside the game folder, so a write that followed a
    // link would show up in this folder's snapshot.
    fs::path outside = folder.Path() / "outside";
    Write(outside / "target.txt", "not the game's\n");
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        install::ApplyResult result;
        std::string file;
    };
    const Case cases[] = {
        { "changed by the player",
            [](const fs::path& game) { Write(game / "data/pack.bin", "modded"); },
            install::ApplyResult::FileChanged, "data/pack.bin" },
        { "missing", [](const fs::path& game) { fs::remove(game / "readme.txt"); },
            install::ApplyResult::FileMissing, "readme.txt" },
        { "a link where a new file goes",
            [&](const fs::path& game) {
                // The patch adds this file, so the old tree has no such folder yet, and a link can
                // only be made in a folder that exists.
                fs::create_directories(game / "added/deep");
                fs::create_symlink(outside / "target.txt", game / "added/deep/new.txt");
            },
            install::ApplyResult::InTheWay, "added/deep/new.txt" },
        { "a linked folder on the way",
            [&](const fs::path& game) { fs::create_directory_symlink(outside, game / "added"); },
            install::ApplyResult::InTheWay, "added/deep/new.txt" },
        { "an old file replaced by a link",
            [&](const fs::path& game) {
                fs::remove(game / "gone.txt");
                fs::create_symlink(outside / "target.txt", game / "gone.txt");
            },
            install::ApplyResult::InTheWay, "gone.txt" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path game = folder.Path() / "game";
        fs::remove_all(game);
        fs::copy(folder.Path() / "old", game, fs::copy_options::recursive);
        c.spoil(game);
        // Taken after the spoiling, so the damage itself is part of the state that must be
        // preserved.
        Snapshot before = Take(game), outsideBefore = Take(outside);
        install::ApplyReport report = Apply(game, folder / "p.cudp");
        EXPECT_EQ(report.result, c.result) << report.Describe();
        // The path is the one the patch names. For the linked folder that is the file to be added
        // beneath it, not the link added itself.
        EXPECT_EQ(report.file, c.file);
        EXPECT_EQ(Take(game), before);
        EXPECT_EQ(Take(outside), outsideBefore);
        EXPECT_FALSE(fs::exists(game / install::kStageFolder));
    }
}

// The branch filter is undone exactly, on a program and on noise.
TEST(DataPatchTest, BranchFilterIsUndoneExactly)
{
    std::ifstream program("/bin/ls", std::ios::binary);
    for (std::string bytes :
        { std::string((std::istreambuf_iterator<char>(program)), {}), Noise(1 << 20, 5), [] {
             // Builds 5000 bytes of nothing but x86 calls: opcode E8 and a little-endian distance
             // of 16. The explicit length of 5 matters, since without it the string would end at
             // the first zero byte, after two.
             std::string calls;
             for (int i = 0; i < 1000; ++i)
                 calls += std::string("\xe8\x10\x00\x00\x00", 5);
             return calls;
         }() }) {
        std::string filtered = bytes;
        auto* data = reinterpret_cast<uint8_t*>(filtered.data());
        install::EncodeBranches(data, filtered.size());
        // Without this check a filter that changed nothing would pass as well. Comparing inside
        // EXPECT_TRUE keeps a failure from printing whole binaries.
        EXPECT_TRUE(filtered != bytes);
        install::DecodeBranches(data, filtered.size());
        EXPECT_TRUE(filtered == bytes);
    }
}

// A real patch's index, changed by `edit` and written back with a matching digest.
std::string Tampered(
    const std::string& patch, const std::function<void(install::DataPatchIndex&)>& edit)
{
    std::ifstream in(patch, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    install::DataPatchIndex index;
    std::string error;
    FILE* file = std::fopen(patch.c_str(), "rb");
    EXPECT_TRUE(install::ReadDataPatchIndex(::fileno(file), bytes.size(), index, error)) << error;
    std::fclose(file);
    // The payload is carried over byte for byte. Only the index in front of it is written anew, so
    // the edited field is what the reader meets, not a digest that fails to match.
    std::string payload = bytes.substr(index.payloadOffset);
    edit(index);
    std::vector<uint8_t> head = install::WriteDataPatchIndex(
        index.fromVersion, index.toVersion, index.changes, index.payloadSize);
    return std::string(head.begin(), head.end()) + payload;
}

// Every case must be refused as unreadable, with a reason, before the game folder or its
// surroundings change. Some cases edit the index and renew its digest, others damage the raw
// bytes.
TEST(DataPatchTest, RefusesHostilePatches)
{
    TempFolder folder;
    BuildTrees(folder);
    std::string real = folder / "p.cudp";
    ASSERT_EQ(Make(folder.Path() / "old", folder.Path() / "new", real), "");
    std::ifstream in(real, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    auto renamed = [&](const std::string& path) {
        return Tampered(real, [&](install::DataPatchIndex& index) {
            for (auto& change : index.changes)
                if (change.path == "added/deep/new.txt")
                    change.path = path;
            // Renaming can put an entry in the wrong place, so the list is sorted by path again.
            // That leaves the name as the only odd thing about the patch.
            std::sort(index.changes.begin(), index.changes.end(),
                [](auto& a, auto& b) { return a.path < b.path; });
        });
    };
    std::string manyEntries = bytes;
    const uint32_t tenMillion = 10'000'000;
    // Written straight over bytes 12 to 15 of the file. Nothing else is adjusted, so the patch has
    // no data for that many entries.
    std::memcpy(&manyEntries[12], &tenMillion, 4);
    const std::pair<const char*, std::string> cases[] = {
        { "parent", renamed("../x") },
        { "absolute", renamed("/tmp/x") },
        { "empty segment", renamed("added//x") },
        { "backslash", renamed("added\\x") },
        { "the launcher's settings", renamed("LumoDev.ini") },
        { "the download folder", renamed("Download/x") },
        { "the stage", renamed(".clientupdate-stage/x") },
        { "case twin", renamed("README.txt") },
        { "offset outside",
            Tampered(real, [](auto& index) { index.changes.back().payloadOffset = 1ull << 40; }) },
        { "size lie",
            Tampered(real,
                [](auto& index) {
                    // Each delta now claims 4096 bytes more than it produces, while its payload
                    // stays the same.
                    for (auto& change : index.changes)
                        if (change.operation == install::Operation::Delta)
                            change.newSize += 4096;
                }) },
        { "truncated", bytes.substr(0, bytes.size() - 10) },
        { "ten million entries", manyEntries },
        { "not a patch", "#!/bin/sh\necho hello\n" + std::string(200, ' ') },
        { "index digest",
            [&] {
                std::string damaged = bytes;
                damaged[200] ^= 1;
                return damaged;
            }() },
    };
    for (const auto& [name, patch] : cases) {
        SCOPED_TRACE(name);
        fs::path game = folder.Path() / "game";
        fs::remove_all(game);
        fs::copy(folder.Path() / "old", game, fs::copy_options::recursive);
        Write(folder.Path() / "hostile.cudp", patch);
        Snapshot before = Take(game);
        install::ApplyReport report = Apply(game, folder / "hostile.cudp");
        EXPECT_EQ(report.result, install::ApplyResult::Unreadable) << report.Describe();
        EXPECT_FALSE(report.reason.empty());
        EXPECT_EQ(Take(game), before);
        EXPECT_FALSE(fs::exists(game / install::kStageFolder));
        // From inside the game folder, "../x" leads to this path, so its absence shows that the
        // "parent" case did not write outside.
        EXPECT_FALSE(fs::exists(folder.Path() / "x"));
    }
}

// Starts a program without waiting for it, so the caller must reap it with waitpid. The first
// argument has to be a path, since posix_spawn does not search PATH. Standard output is discarded
// and standard error is kept.
pid_t Spawn(const std::vector<std::string>& arguments)
{
    // The pointers refer to the strings in `arguments`, which must stay alive and unchanged until
    // the spawn call returns. The const_cast only satisfies the signature.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The applier killed at random moments: the next start leaves the game as it was or as the
// patch makes it, and applying again completes it.
TEST(DataPatchTest, KilledAtRandomMomentsLeavesOldOrNew)
{
    TempFolder folder;
    fs::path old = folder.Path() / "old", now = folder.Path() / "new";
    // Of the 120 files, the 40 whose number divides by three are missing from the new tree and get
    // deleted; the other 80 grow by seven bytes. That gives a kill many separate steps to land
    // between.
    for (int i = 0; i < 120; ++i) {
        std::string bytes = Noise(32 << 10, static_cast<uint64_t>(i));
        Write(old / ("files/" + std::to_string(i) + ".bin"), bytes);
        if (i % 3 != 0)
            Write(now / ("files/" + std::to_string(i) + ".bin"), bytes + "changed");
    }
    Write(old / "big.bin", Noise(8 << 20, 77));
    // Another seed makes the new content unrelated to the old, so nearly all 8 MiB must come from
    // the patch.
    Write(now / "big.bin", Noise(8 << 20, 78));
    ASSERT_EQ(Make(old, now, folder / "p.cudp"), "");
    const Snapshot oldState = Take(old), newState = Take(now);

    fs::path game = folder.Path() / "game";
    auto fresh = [&] {
        fs::remove_all(game);
        fs::copy(old, game, fs::copy_options::recursive);
    };
    fresh();
    // One undisturbed run measures how long the applier takes on this machine, process start
    // included. The kills below are spread over that span.
    auto started = std::chrono::steady_clock::now();
    pid_t pid = Spawn({ VERLIST_BINARY, "delta", "--apply", game.string(), folder / "p.cudp" });
    int status = 0;
    ::waitpid(pid, &status, 0);
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    ASSERT_EQ(Take(game), newState);

    // The fixed seed repeats the sequence of draws, though where a kill lands still depends on
    // timing.
    std::mt19937 random(20261218);
    int interrupted = 0, midway = 0;
    for (int round = 0; round < 30; ++round) {
        fresh();
        pid = Spawn({ VERLIST_BINARY, "delta", "--apply", game.string(), folder / "p.cudp" });
        // The delay reaches 110 percent of the measured span: with 200 ms it is drawn from 0 to
        // 220 ms, so some runs may finish before the signal.
        std::this_thread::sleep_for(std::chrono::microseconds(
            std::uniform_int_distribution<long>(0, span.count() * 11 / 10)(random)));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // A process that had already exited stays a zombie until waitpid, so the signal does it no
        // harm and the round is not counted here.
        interrupted += WIFSIGNALED(status) ? 1 : 0;
        // This has to be looked at before the recovery, which may clear the stage away.
        midway += fs::exists(game / install::kStageFolder) ? 1 : 0;
        // The next start.
        install::ApplyReport recovered = install::RecoverInterruptedPatch(game);
        ASSERT_TRUE(recovered.Ok()) << recovered.Describe();
        Snapshot after = Take(game);
        // Recovery may leave staged files for a later run, so entries whose path starts with the
        // stage folder's name are dropped before comparing.
        for (auto it = after.begin(); it != after.end();)
            it = it->first.rfind(install::kStageFolder, 0) == 0 ? after.erase(it) : std::next(it);
        ASSERT_TRUE(after == oldState || after == newState) << "round " << round;
        install::ApplyReport report = Apply(game, folder / "p.cudp");
        ASSERT_TRUE(report.Ok()) << report.Describe();
        // Here the stage is not filtered out, so files left in it after a completed patch would
        // fail the comparison.
        ASSERT_EQ(Take(game), newState) << "round " << round;
    }
    EXPECT_GT(interrupted, 0);
    // Some kills land while it stages or commits, not only before or after.
    EXPECT_GT(midway, 0);
    std::printf("killed %d times, %d of them with a stage\n", interrupted, midway);
}

// A file system of our own (root only): a tmpfs too small, and a folder mounted read-only.
class MountedFolder {
public:
    MountedFolder(const fs::path& path, const char* options)
        : m_path(path)
    {
        fs::create_directories(path);
        // A failed mount, for instance without the privilege, is only remembered. The caller must
        // ask Mounted() before relying on the size limit.
        m_mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options) == 0;
    }
    // MNT_DETACH takes the mount out of the tree at once, even if something still has a file open
    // on it. The object must be declared after the TempFolder, so that it is destroyed, and
    // unmounted, first.
    ~MountedFolder()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return m_mounted; }

private:
    fs::path m_path;
    bool m_mounted = false;
};

// Two failures that need real mounts: too little space, refused in advance, and a read-only folder
// met halfway, rolled back. Skipping in the first block ends the whole test, so the second runs
// only where mounting works.
TEST(DataPatchTest, FileSystemFailuresLeaveTheGameAsItWas)
{
    TempFolder folder;
    BuildTrees(folder);
    ASSERT_EQ(Make(folder.Path() / "old", folder.Path() / "new", folder / "p.cudp"), "");
    const Snapshot oldState = Take(folder.Path() / "old");
    {
        // Too small for the new files: said before anything is written, with the figures.
        fs::path game = folder.Path() / "small";
        MountedFolder disk(game, "size=4m");
        if (!disk.Mounted())
            GTEST_SKIP() << "a tmpfs cannot be mounted here";
        fs::copy(folder.Path() / "old", game, fs::copy_options::recursive);
        install::ApplyOptions options;
        // The old tree takes more than 3 of the 4 MiB, so less than 1 MiB is free, below this
        // reserve alone.
        options.reserveBytes = 2u << 20;
        install::ApplyReport report = install::ApplyDataPatch(game, folder / "p.cudp", options);
        EXPECT_EQ(report.result, install::ApplyResult::NoSpace) << report.Describe();
        // The new pack.bin by itself is 3 MiB and seven bytes, and it must be written in full next
        // to the old one.
        EXPECT_GT(report.neededBytes, 3u << 20);
        EXPECT_EQ(report.reserveBytes, 2u << 20);
        EXPECT_EQ(Take(game), oldState);
    }
    {
        // A folder of the game that cannot be written: found during the commit, undone.
        fs::path game = folder.Path() / "game";
        fs::copy(folder.Path() / "old", game, fs::copy_options::recursive);
        fs::path bin = game / "bin";
        // Binding the folder onto itself makes it a mount of its own. Read-only is set in a second
        // call because Linux ignores that flag when the bind is made. Removing the write bits
        // would not do, since root passes over them.
        ASSERT_EQ(::mount(bin.c_str(), bin.c_str(), nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(
            ::mount(nullptr, bin.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
        install::ApplyReport report = Apply(game, folder / "p.cudp");
        ::umount2(bin.c_str(), MNT_DETACH);
        EXPECT_EQ(report.result, install::ApplyResult::WriteFailed) << report.Describe();
        // The patch changes both bin/start.sh and bin/game, so the check accepts whichever was
        // reached first.
        EXPECT_EQ(report.file.rfind("bin/", 0), 0u) << report.file;
        Snapshot after = Take(game);
        for (auto it = after.begin(); it != after.end();)
            it = it->first.rfind(install::kStageFolder, 0) == 0 ? after.erase(it) : std::next(it);
        EXPECT_EQ(after, oldState);
        // Once it can be written, the same patch completes from what it staged.
        report = Apply(game, folder / "p.cudp");
        ASSERT_TRUE(report.Ok()) << report.Describe();
        EXPECT_EQ(Take(game), Take(folder.Path() / "new"));
    }
}

} // namespace

namespace {

// Runs the command through the shell, so quotes and redirections work, and returns its exit code.
// Anything but a normal exit gives -1, which matches neither the 0 nor the 1 the test expects.
int Shell(const std::string& command)
{
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The operators' tool lists a data patch as one (Type=data) and checks it as the launcher reads
// it.
TEST(DataPatchTest, VerlistListsAndChecksDataPatches)
{
    TempFolder folder;
    BuildTrees(folder);
    // The patch is written straight into this folder, whose layout matches the path 1.1/p.cudp in
    // the entry given to verlist.
    fs::create_directories(folder.Path() / "www/1.1");
    ASSERT_EQ(Make(folder.Path() / "old", folder.Path() / "new", folder / "www/1.1/p.cudp"), "");
    // The quotes keep a path with spaces in one piece, and the trailing space separates the
    // program from the subcommand appended to it.
    const std::string verlist = std::string("'") + VERLIST_BINARY + "' ";
    const std::string list = folder / "Version.txt", out = folder / "out.txt";
    // The entry reads as from-version, path below www, to-version. The / binds tighter than +, so
    // each path is complete before it is joined into the command.
    ASSERT_EQ(
        Shell(verlist + "write '" + folder / "www" + "' '" + list + "' 1.0:1.1/p.cudp:1.1"), 0);
    std::ifstream in(list);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("Type=data\r\n"), std::string::npos) << text;
    EXPECT_EQ(Shell(verlist + "check '" + list + "' '" + folder / "www" + "' > /dev/null"), 0);
    // Listed for other versions than it was made for: refused.
    EXPECT_EQ(Shell(verlist + "write '" + folder / "www" + "' '" + folder / "Other.txt"
                  + "' 1.0:1.1/p.cudp:1.2 2> '" + out + "'"),
        1);
    // The refusal of `write` is read from standard error, whereas the complaint of `check` further
    // down is captured from standard output.
    EXPECT_NE(
        folder.Read("out.txt").find("is a data patch from \"1.0\" to \"1.1\""), std::string::npos);
    // An entry without Type=data would run it as a program.
    std::string untyped = text;
    // Eleven characters: the nine of Type=data and the line end of two. The rest of the list stays
    // as verlist wrote it, so the missing line is the only difference.
    untyped.erase(untyped.find("Type=data\r\n"), 11);
    Write(list, untyped);
    EXPECT_EQ(Shell(verlist + "check '" + list + "' '" + folder / "www" + "' > '" + out + "'"), 1);
    EXPECT_NE(folder.Read("out.txt").find("without Type=data"), std::string::npos);
}

} // namespace
