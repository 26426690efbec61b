// Torrents made and checked with libtorrent's create_torrent and torrent_info.
#include "Torrents.h"

#include "base/Charset.h"
#include "platform/FileSystem.h"
#include "update/ListRules.h"

#ifdef CLIENTUPDATE_HAVE_LIBTORRENT
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/torrent_info.hpp>
#endif

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

#ifdef CLIENTUPDATE_HAVE_LIBTORRENT

bool TorrentsSupported()
{
    return true;
}

// Writes the torrent next to the patch, under the name CheckTorrent looks for. An empty result
// means success; otherwise the text is the problem to show.
std::string WriteTorrent(const std::string& patchFile, const std::string& serverPath,
    const std::vector<std::string>& webSeeds, const std::vector<std::string>& trackers, bool v1Only)
{
    lt::file_storage files;
    lt::add_files(files, patchFile);
    // add_files walks into folders, so a folder holding two files would give 2 here and be
    // refused.
    if (files.num_files() != 1)
        return patchFile + " is not one file";
    // v1 and v2 hashes (a hybrid torrent), unless asked for v1 alone.
    lt::create_torrent torrent(
        files, 0, v1Only ? lt::create_torrent::v1_only : lt::create_flags_t {});
    // Each seed is copied because a slash may be added to it. Seed S with server path "patch"
    // becomes S/patch/, and with an empty server path just S/.
    for (std::string seed : webSeeds) {
        if (!seed.empty() && seed.back() != '/')
            seed.push_back('/');
        // The seed's address of the patch's folder: the downloader appends the file's name.
        std::string path = update::EncodeUrlPath(base::FromUtf8(serverPath));
        torrent.add_url_seed(seed + (path.empty() ? "" : path + "/"));
    }
    // Every tracker gets a tier of its own, 0, 1, 2 and so on, so clients try them in the order
    // given.
    int tier = 0;
    for (const std::string& tracker : trackers)
        torrent.add_tracker(tracker, tier++);
    torrent.set_creator("verlist");
    lt::error_code error;
    // The storage holds only the file's name, so hashing needs the parent folder to find the data.
    // It must come before generate(), which puts the hashes into the torrent.
    lt::set_piece_hashes(torrent, fs::path(patchFile).parent_path().string(), error);
    if (error)
        return patchFile + ": " + error.message();
    std::string bytes;
    lt::bencode(std::back_inserter(bytes), torrent.generate());
    if (!platform::WriteFileAtomically(patchFile + ".torrent", bytes))
        return patchFile + ".torrent cannot be written";
    return {};
}

std::string CheckTorrent(const std::string& patchFile)
{
    std::string torrentPath = patchFile + ".torrent";
    // A patch without a torrent is no problem, so the result is empty.
    if (!fs::exists(torrentPath))
        return {};
    std::optional<std::string> bytes = platform::ReadRegularFile(torrentPath, 16 * 1024 * 1024);
    if (!bytes)
        return torrentPath + " cannot be read";
    lt::error_code error;
    lt::torrent_info info(lt::span<char const>(bytes->data(), static_cast<long>(bytes->size())),
        error, lt::from_span);
    if (error)
        return torrentPath + " is not a torrent: " + error.message();
    const lt::file_storage& files = info.files();
    std::string name = fs::path(patchFile).filename().string();
    if (files.num_files() != 1 || files.file_path(lt::file_index_t { 0 }) != name)
        return torrentPath + " does not describe exactly the one file " + name;
    // If the patch's size cannot be read, file_size returns the largest uintmax_t, which differs
    // from the torrent's size and ends in this message.
    std::error_code sizeError;
    if (static_cast<uintmax_t>(files.file_size(lt::file_index_t { 0 }))
        != fs::file_size(patchFile, sizeError))
        return torrentPath + " gives another size than the patch's";
    // The loop below compares v1 hashes, so a torrent with v2 hashes alone has to stop here.
    if (!info.info_hashes().has_v1())
        return torrentPath + " has no v1 piece hashes";
    std::ifstream patch(patchFile, std::ios::binary);
    std::vector<char> piece(static_cast<size_t>(info.piece_length()));
    for (lt::piece_index_t index { 0 }; index < info.end_piece(); ++index) {
        // The last piece may be shorter: 40000 bytes in pieces of 16384 give 16384, 16384 and
        // 7232. The buffer holds a full piece, and a short read counts as a mismatch.
        int size = info.piece_size(index);
        patch.read(piece.data(), size);
        if (patch.gcount() != size
            || lt::hasher(piece.data(), size).final() != info.hash_for_piece(index))
            return torrentPath + ": piece " + std::to_string(static_cast<int>(index))
                + " does not match the patch";
    }
    return {};
}

#else

bool TorrentsSupported()
{
    return false;
}

std::string WriteTorrent(const std::string&, const std::string&, const std::vector<std::string>&,
    const std::vector<std::string>&, bool)
{
    // Not empty, so callers see it as a failure.
    return "this verlist was built without libtorrent: no torrents";
}

// Without libtorrent nothing is examined, and an existing torrent file brings no complaint.
std::string CheckTorrent(const std::string&)
{
    return {};
}

#endif
