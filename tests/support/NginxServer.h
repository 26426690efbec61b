// A real nginx on 127.0.0.1 for transfer tests: a generated configuration under a private
// prefix, free ports, started and stopped by pid. Never touches a system nginx.
#pragma once

#include "TempFolder.h"

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace testing_support {

// A port nobody listens on at the moment of asking.
inline int FreePort()
{
    // The port in the address stays 0, which makes bind let the kernel pick a free one;
    // getsockname then reads the choice back. The socket is closed before returning so that nginx
    // can bind the same port.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The kernel stores the port in network byte order. Port 8080 is the bytes 1F 90, which a
    // little-endian machine would read as 36895 without ntohs.
    return ntohs(address.sin_port);
}

// A completed TCP connection is the whole test. No request is sent, so true means that something
// listens on the port, not which program it is.
inline bool PortAnswers(int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Serves `Root()` on Port() and the same files on SecondPort(); ProxyPort() is a forward proxy.
// Locations of the main server:
//   /files/...      the files, with ranges
//   /noranges/...   the files, ranges ignored (max_ranges 0)
//   /slow/...       the files at 64 KiB/s
//   /to-ftp, /to-file, /loop    redirects to ftp://, file:// and to themselves
//   /e404, /e500    error answers with HTML bodies
//   /moved/NAME     a redirect to /files/NAME
class NginxServer {
public:
    NginxServer()
    {
        m_port = FreePort();
        m_secondPort = FreePort();
        m_proxyPort = FreePort();
        // These folders must exist before the start: the stream below creates no folders, and
        // nginx makes only the last level of each temp path. Serve() writes into root/files.
        std::filesystem::create_directories(m_prefix.Path() / "root/files");
        std::filesystem::create_directories(m_prefix.Path() / "logs");
        std::filesystem::create_directories(m_prefix.Path() / "temp");
        std::string root = (m_prefix.Path() / "root").string();
        std::string temp = (m_prefix.Path() / "temp").string();
        // The stream is a temporary, closed at the end of this statement, so the configuration is
        // complete on disk before the fork. With "daemon off" and "master_process off" nginx stays
        // in the forked process, so the pid kept in m_pid is the server itself and Stop() can
        // signal and reap it.
        std::ofstream(m_prefix.Path() / "nginx.conf")
            << R"(
daemon off;
master_process off;
worker_processes 1;
pid )" << (m_prefix.Path() / "nginx.pid").string()
            << R"(;
error_log )" << (m_prefix.Path() / "logs/error.log").string()
            << R"( warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path )"
            << temp << R"(/body;
    proxy_temp_path )"
            << temp << R"(/proxy;
    fastcgi_temp_path )"
            << temp << R"(/fastcgi;
    uwsgi_temp_path )"
            << temp << R"(/uwsgi;
    scgi_temp_path )"
            << temp << R"(/scgi;
    default_type application/octet-stream;
    sendfile on;
    server {
        listen 127.0.0.1:)"
            << m_port << R"(;
        root )"
            << root << R"(;
        location /files/ { }
        location /noranges/ { alias )"
            << root << R"(/files/; max_ranges 0; }
        location /slow/ { alias )"
            << root << R"(/files/; limit_rate 64k; }
        location /logged/ { alias )"
            << root << R"(/files/; access_log )" << (m_prefix.Path() / "logs/access.log").string()
            << R"(; }
        location /logged-paced/ { alias )"
            << root << R"(/files/; limit_rate 2m; access_log )"
            << (m_prefix.Path() / "logs/access.log").string() << R"(; }
        location = /to-ftp { return 302 ftp://127.0.0.1/patch.bin; }
        location = /to-file { return 302 file:///etc/passwd; }
        location = /loop { return 302 /loop; }
        location /moved/ { rewrite ^/moved/(.*)$ /files/$1 redirect; }
        location = /e404 { return 404 "<html><body>not here</body></html>"; }
        location = /e500 { return 500 "<html><body>broken</body></html>"; }
    }
    server {
        listen 127.0.0.1:)"
            << m_secondPort << R"(;
        root )"
            << root << R"(;
        location /files/ { }
    }
    server {
        listen 127.0.0.1:)"
            << m_proxyPort << R"(;
        location / {
            proxy_pass http://$http_host$request_uri;
            add_header X-Through-Proxy yes;
        }
    }
}
)";
        // The child must leave through execl or _exit. If it returned from here, a second copy of
        // the test would run on and its TempFolder destructor would delete the parent's folder.
        pid_t pid = ::fork();
        if (pid == 0) {
            std::string prefix = m_prefix.Path().string() + "/";
            std::string conf = (m_prefix.Path() / "nginx.conf").string();
            // Passed with -e so that messages from before the configuration is read also land in
            // the private log.
            std::string errors = (m_prefix.Path() / "logs/error.log").string();
            ::execl("/usr/sbin/nginx", "nginx", "-p", prefix.c_str(), "-c", conf.c_str(), "-e",
                errors.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        m_pid = pid;
        // Sleeps for at most 500 x 10 ms, about five seconds, and then gives up without an error,
        // so a test asks Running() to learn whether the server came up.
        for (int i = 0; i < 500 && !(PortAnswers(m_port) && PortAnswers(m_proxyPort)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The body runs before the members are destroyed, so nginx has exited before m_prefix removes
    // its files.
    ~NginxServer() { Stop(); }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool Running() const { return m_pid > 0 && PortAnswers(m_port); }
    void Stop()
    {
        // The guard matters because kill with pid -1 would signal every process the user may
        // signal. It also makes a second Stop() harmless.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        // Once reaped, the pid may be given to another process, so it is forgotten here.
        m_pid = -1;
    }
    int Port() const { return m_port; }
    int SecondPort() const { return m_secondPort; }
    // The bytes of bodies sent under /logged/ for requests whose path contains `part`.
    int64_t LoggedBytes(const std::string& part) const
    {
        std::ifstream log(m_prefix.Path() / "logs/access.log");
        int64_t total = 0;
        for (std::string line; std::getline(log, line);) {
            // Finds the quote that closes the request. For "GET /logged/x HTTP/1.1" 206 500, the
            // text after the quote and space starts at 206, so status is 206 and 500 is added. A
            // line without " HTTP/" gives npos and is skipped.
            size_t quote = line.find("\" ", line.find(" HTTP/"));
            if (line.find(part) == std::string::npos || quote == std::string::npos)
                continue;
            // ... "GET /logged/x HTTP/1.1" STATUS BYTES ...
            std::istringstream fields(line.substr(quote + 2));
            int status = 0;
            int64_t bytes = 0;
            fields >> status >> bytes;
            total += bytes;
        }
        return total;
    }
    int ProxyPort() const { return m_proxyPort; }
    std::string Url(const std::string& path = "") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + path;
    }
    std::filesystem::path Root() const { return m_prefix.Path() / "root/files"; }
    // Writes a file the servers serve under files/NAME.
    void Serve(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Root() / name, std::ios::binary) << bytes;
    }

private:
    TempFolder m_prefix;
    pid_t m_pid = -1;
    int m_port = 0;
    int m_secondPort = 0;
    int m_proxyPort = 0;
};

} // namespace testing_support
