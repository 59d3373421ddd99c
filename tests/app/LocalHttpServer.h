#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** A tiny HTTP server on 127.0.0.1 for tests: it answers every request with one fixed response, or,
    when told to stay silent, accepts connections and never answers. It listens on a free port from
    construction to destruction and remembers the request lines it saw. */
class LocalHttpServer
{
public:
    enum class Mode { answer, silent };

    LocalHttpServer (std::string body, Mode mode = Mode::answer);
    ~LocalHttpServer();

    int port() const { return listenPort; }

    /** "http://127.0.0.1:<port>" followed by `path`. */
    std::string url (const std::string& path) const;

    std::vector<std::string> requestLines();

private:
    void serve();

    const std::string response;
    const Mode mode;
    int listenFd = -1;
    int listenPort = 0;
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::vector<std::string> requests;
    std::vector<int> openConnections;
    std::thread thread;
};
