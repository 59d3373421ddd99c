/*
 * Serves one canned response to each connection on a loopback socket, from a single background
 * thread. The constructor binds and listens before it starts that thread, so a client can connect
 * as soon as the object exists. The thread takes connections one at a time, stores the first line
 * of each request under the mutex for requestLines, then answers or keeps the socket open. The
 * destructor stops and joins the thread before it closes the descriptors the thread uses.
 */
#include "tests/app/LocalHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

LocalHttpServer::LocalHttpServer (std::string body, Mode m)
    : response ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string (body.size())
                + "\r\nConnection: close\r\n\r\n" + body),
      mode (m)
{
    listenFd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port; getsockname below reads back which one it picked.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenFd < 0 || ::bind (listenFd, reinterpret_cast<sockaddr*> (&address), sizeof address) != 0
        || ::listen (listenFd, 8) != 0 || ::getsockname (listenFd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        throw std::runtime_error ("cannot listen on 127.0.0.1");
    listenPort = ntohs (address.sin_port);
    thread = std::thread ([this] { serve(); });
}

LocalHttpServer::~LocalHttpServer()
{
    stopping = true;
    // After the join no other thread touches openConnections, so it needs no lock.
    thread.join();
    ::close (listenFd);
    for (const int fd : openConnections)
        ::close (fd);
}

std::string LocalHttpServer::url (const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string (listenPort) + path;
}

std::vector<std::string> LocalHttpServer::requestLines()
{
    const std::lock_guard<std::mutex> lock (mutex);
    return requests;
}

void LocalHttpServer::serve()
{
    while (! stopping)
    {
        pollfd waiting { listenFd, POLLIN, 0 };
        // The 20 ms limit bounds how long an idle server takes to notice stopping.
        if (::poll (&waiting, 1, 20) <= 0)
            continue;
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;

        std::string request;
        char buffer[4096];
        // Stops at the blank line that ends the headers. A client that closes or sends nothing for
        // 2 seconds ends the loop too, and what came until then is still recorded.
        while (request.find ("\r\n\r\n") == std::string::npos)
        {
            pollfd readable { fd, POLLIN, 0 };
            if (::poll (&readable, 1, 2000) <= 0)
                break;
            const auto n = ::read (fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append (buffer, static_cast<size_t> (n));
        }
        {
            const std::lock_guard<std::mutex> lock (mutex);
            requests.push_back (request.substr (0, request.find ("\r\n")));
        }
        if (mode == Mode::silent)
        {
            openConnections.push_back (fd); // held open, unanswered, until the server goes
            continue;
        }
        std::size_t sent = 0;
        while (sent < response.size())
        {
            // send may take only part of the response, hence the loop. MSG_NOSIGNAL makes a client
            // that has gone an error here instead of a SIGPIPE that ends the test.
            const auto n = ::send (fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t> (n);
        }
        ::shutdown (fd, SHUT_WR);
        ::close (fd);
    }
}
