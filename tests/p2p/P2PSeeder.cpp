// A BitTorrent peer for the downloader's tests: seeds TORRENT from FOLDER on 127.0.0.1 (or,
// without the file there, downloads it) and connects to the downloader's ports 15000..15010
// itself (the tests run without tracker, DHT or local discovery). Runs until killed.
// --dishonest: claims every piece without checking its copy, and sends it as it is (a peer
// that sends damaged data).
//   p2p-seeder TORRENT FOLDER [--dishonest]
#include <chrono>
#include <cstdio>
#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/settings_pack.hpp>
#include <libtorrent/torrent_handle.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>
#include <memory>
#include <string>
#include <thread>

int main(int argc, char** argv)
{
    bool dishonest = argc == 4 && std::string(argv[3]) == "--dishonest";
    if (argc != 3 && !dishonest) {
        std::fprintf(stderr, "usage: p2p-seeder TORRENT FOLDER [--dishonest]\n");
        return 2;
    }
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
    pack.set_bool(lt::settings_pack::enable_dht, false);
    pack.set_bool(lt::settings_pack::enable_lsd, false);
    pack.set_bool(lt::settings_pack::enable_upnp, false);
    pack.set_bool(lt::settings_pack::enable_natpmp, false);
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    pack.set_bool(lt::settings_pack::disable_hash_checks, dishonest);
    lt::session session(pack);
    lt::add_torrent_params params;
    lt::error_code error;
    params.ti = std::make_shared<lt::torrent_info>(std::string(argv[1]), error);
    if (error) {
        std::fprintf(stderr, "p2p-seeder: %s\n", error.message().c_str());
        return 1;
    }
    params.save_path = argv[2];
    if (dishonest)
        params.flags |= lt::torrent_flags::seed_mode;
    lt::torrent_handle handle = session.add_torrent(std::move(params));
    for (;;) {
        lt::torrent_status status = handle.status();
        if (status.state == lt::torrent_status::seeding
            || status.state == lt::torrent_status::downloading) {
            for (unsigned short port = 15000; port <= 15010; ++port)
                handle.connect_peer({ boost::asio::ip::make_address("127.0.0.1"), port });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}
