// An HTTP server on 127.0.0.1 that misbehaves on purpose, for what a real server cannot be made
// to do: drop the connection at a chosen offset, stall before the headers or in the body, or
// announce more bytes than it sends. It serves one file, with ranges, one request per
// connection; each connection's behaviour is chosen by its number.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class FaultServer {
public:
    // NoLength answers without a Content-Length and ends the body by closing the connection
    // after `offset` bytes (0: the whole file); Endless sends the file over and over, without a
    // length, until the client goes.
    enum class Fault { None, DropAt, StallBeforeHeaders, StallAt, LongerLength, NoLength, Endless };
    struct Behaviour {
        Fault fault = Fault::None;
        int64_t offset = 0; // DropAt/StallAt/NoLength: bytes of the file sent; LongerLength: extra
    };

    // `behaviour(n)` decides connection n (0, 1, ...).
    FaultServer(std::string body, std::function<Behaviour(int)> behaviour)
        : m_body(std::move(body))
        , m_behaviour(std::move(behaviour))
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        ::listen(m_listener, 16);
        m_thread = std::thread([this] { Serve(); });
    }
    ~FaultServer()
    {
        m_stop.store(true);
        m_thread.join();
        for (std::thread& connection : m_connections)
            connection.join();
        ::close(m_listener);
    }

    int Port() const { return m_port; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/"; }
    int Connections() const { return m_count.load(); }

private:
    void Serve()
    {
        while (!m_stop.load()) {
            pollfd ready { m_listener, POLLIN, 0 };
            if (::poll(&ready, 1, 50) <= 0)
                continue;
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            int number = m_count.fetch_add(1);
            m_connections.emplace_back([this, fd, number] { Answer(fd, m_behaviour(number)); });
        }
    }

    bool Sleep(int milliseconds)
    {
        for (int waited = 0; waited < milliseconds && !m_stop.load(); waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return !m_stop.load();
    }

    bool Send(int fd, const char* data, size_t size)
    {
        while (size > 0) {
            ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
            if (sent <= 0)
                return false;
            data += sent;
            size -= static_cast<size_t>(sent);
        }
        return true;
    }

    void Answer(int fd, Behaviour behaviour)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd ready { fd, POLLIN, 0 };
            if (::poll(&ready, 1, 50) <= 0) {
                if (m_stop.load())
                    break;
                continue;
            }
            ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        if (behaviour.fault == Fault::StallBeforeHeaders) {
            while (Sleep(1000)) { }
            ::close(fd);
            return;
        }
        if (behaviour.fault == Fault::NoLength || behaviour.fault == Fault::Endless) {
            std::string headers = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n";
            Send(fd, headers.data(), headers.size());
            if (behaviour.fault == Fault::NoLength) {
                size_t end = behaviour.offset > 0
                    ? std::min(m_body.size(), static_cast<size_t>(behaviour.offset))
                    : m_body.size();
                Send(fd, m_body.data(), end);
            } else {
                while (!m_stop.load() && Send(fd, m_body.data(), m_body.size())) { }
            }
            ::close(fd);
            return;
        }
        int64_t size = static_cast<int64_t>(m_body.size());
        int64_t from = 0;
        size_t range = request.find("Range: bytes=");
        if (range != std::string::npos)
            from = std::strtoll(request.c_str() + range + 13, nullptr, 10);
        std::string headers;
        if (from >= size && range != std::string::npos) {
            headers = "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */"
                + std::to_string(size) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            Send(fd, headers.data(), headers.size());
            ::close(fd);
            return;
        }
        int64_t length = size - from;
        int64_t announced
            = length + (behaviour.fault == Fault::LongerLength ? behaviour.offset : 0);
        if (range != std::string::npos)
            headers = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from)
                + "-" + std::to_string(size - 1) + "/" + std::to_string(size) + "\r\n";
        else
            headers = "HTTP/1.1 200 OK\r\n";
        headers += "Content-Length: " + std::to_string(announced) + "\r\nConnection: close\r\n\r\n";
        Send(fd, headers.data(), headers.size());
        int64_t end = size;
        if (behaviour.fault == Fault::DropAt || behaviour.fault == Fault::StallAt)
            end = std::clamp<int64_t>(behaviour.offset, from, size);
        Send(fd, m_body.data() + from, static_cast<size_t>(end - from));
        if (behaviour.fault == Fault::StallAt) {
            while (Sleep(1000)) { }
        }
        ::close(fd);
    }

    std::string m_body;
    std::function<Behaviour(int)> m_behaviour;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_count { 0 };
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

} // namespace testing_support
