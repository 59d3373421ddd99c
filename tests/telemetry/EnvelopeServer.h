#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** An HTTP server on 127.0.0.1 (a free port) for the sender's tests: it keeps every request it got
    (request line, header block, body) and answers each with the next scripted status, 204 once the
    script is used up; when silent it reads requests and never answers. A `location` goes with every
    answer as its "Location" header (a redirect with a 3xx status). */
class EnvelopeServer
{
public:
    struct Request
    {
        std::string line, headers, body;
    };

    explicit EnvelopeServer (std::vector<int> statuses = {}, bool silent = false, std::string location = {});
    ~EnvelopeServer();

    /** "127.0.0.1:<port>". */
    std::string host() const;
    std::vector<Request> requests();

private:
    void serve();
    void answer (int connection);

    const bool silent;
    const std::string location;
    int listenFd = -1;
    int port = 0;
    std::atomic<bool> stopping { false };
    std::mutex mutex;
    std::deque<int> statuses;
    std::vector<Request> received;
    std::vector<int> openConnections;
    std::thread thread;
};
