/*
 * Runs a small scripted HTTP server on one background thread, which takes connections one after
 * another. The constructor listens before it starts that thread; the destructor sets `stopping`,
 * joins, and only then closes the sockets. The request list is shared by the test's thread and the
 * server thread, and the mutex guards it.
 */
#include "tests/telemetry/EnvelopeServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

EnvelopeServer::EnvelopeServer (std::vector<int> scripted, bool silentServer, std::string redirectTo)
    : silent (silentServer), location (std::move (redirectTo)), statuses (scripted.begin(), scripted.end())
{
    listenFd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port; getsockname then writes the chosen one back into
    // `address`.
    address.sin_port = 0;
    socklen_t length = sizeof (address);
    if (::bind (listenFd, (sockaddr*) &address, sizeof (address)) != 0 || ::listen (listenFd, 16) != 0
        || ::getsockname (listenFd, (sockaddr*) &address, &length) != 0)
        throw std::runtime_error ("cannot listen on 127.0.0.1");
    port = ntohs (address.sin_port);
    thread = std::thread ([this] { serve(); });
}

EnvelopeServer::~EnvelopeServer()
{
    stopping = true;
    // Joined before the closes below, since the server thread uses these sockets and fills
    // openConnections.
    thread.join();
    for (const auto fd : openConnections)
        ::close (fd);
    ::close (listenFd);
}

std::string EnvelopeServer::host() const
{
    return "127.0.0.1:" + std::to_string (port);
}

std::vector<EnvelopeServer::Request> EnvelopeServer::requests()
{
    const std::lock_guard<std::mutex> held (mutex);
    return received;
}

void EnvelopeServer::serve()
{
    while (! stopping)
    {
        pollfd waiting { listenFd, POLLIN, 0 };
        // The 20 ms limit brings the loop back to look at `stopping` even when nobody connects.
        if (::poll (&waiting, 1, 20) <= 0)
            continue;
        const int connection = ::accept (listenFd, nullptr, nullptr);
        if (connection >= 0)
            answer (connection);
    }
}

void EnvelopeServer::answer (int connection)
{
    std::string data;
    char buffer[65536];
    std::size_t headerEnd = std::string::npos, wanted = 0;
    while (! stopping)
    {
        pollfd readable { connection, POLLIN, 0 };
        if (::poll (&readable, 1, 20) <= 0)
            continue;
        const auto n = ::read (connection, buffer, sizeof (buffer));
        if (n <= 0)
            break;
        data.append (buffer, (std::size_t) n);
        // The search covers all the data so far, because the blank line can be split between two
        // reads.
        if (headerEnd == std::string::npos && (headerEnd = data.find ("\r\n\r\n")) != std::string::npos)
        {
            std::string lower;
            for (const auto c : data.substr (0, headerEnd))
                lower += (char) std::tolower ((unsigned char) c);
            const auto at = lower.find ("content-length:");
            // 15 is the length of "content-length:". With the header ending at 100 and a length of
            // 20, `wanted` is 124.
            wanted = headerEnd + 4 + (at == std::string::npos ? 0 : std::strtoul (lower.c_str() + at + 15, nullptr, 10));
        }
        if (headerEnd != std::string::npos && data.size() >= wanted)
            break;
    }
    if (headerEnd == std::string::npos)
    {
        ::close (connection);
        return;
    }
    int status = 204;
    {
        const std::lock_guard<std::mutex> held (mutex);
        const auto lineEnd = data.find ("\r\n");
        // Stored before the reply is written, so a client that has its answer finds its request in
        // requests().
        received.push_back ({ data.substr (0, lineEnd), data.substr (lineEnd + 2, headerEnd - lineEnd - 2), data.substr (headerEnd + 4) });
        if (! statuses.empty())
        {
            status = statuses.front();
            statuses.pop_front();
        }
        if (silent)
        {
            // The socket stays open, so the client waits for an answer and doesn't see a close. A
            // scripted status is used up all the same.
            openConnections.push_back (connection);
            return;
        }
    }
    const auto reply = "HTTP/1.1 " + std::to_string (status) + " Scripted\r\n" + (location.empty() ? "" : "Location: " + location + "\r\n")
                       + "Content-Length: 2\r\nConnection: close\r\n\r\nok";
    [[maybe_unused]] const auto written = ::write (connection, reply.data(), reply.size());
    ::close (connection);
}
