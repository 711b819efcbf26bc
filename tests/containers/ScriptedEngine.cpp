/*
 * Serves scripted answers on a unix socket from one background thread. The constructor binds and
 * listens before it starts the thread, so a client can connect as soon as the object exists. The
 * thread takes one connection at a time, reads a request up to its blank line, records the first
 * line, asks the answer function and sends the result unchanged. The destructor sets the stop
 * flag, wakes the thread through a pipe and joins it.
 */
#include "ScriptedEngine.h"

#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace berthline::test {

ScriptedEngine::ScriptedEngine(std::string socketPath, Answer answer)
    : _path(std::move(socketPath))
    , _answer(std::move(answer)) {
    _listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copying one byte less than the array holds leaves the final zero from the initialisation in
    // place, so the path is always terminated.
    std::strncpy(address.sun_path, _path.c_str(), sizeof(address.sun_path) - 1);
    ::bind(_listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::listen(_listener.get(), 16);
    int pipeEnds[2] = {-1, -1};
    if (::pipe2(pipeEnds, O_CLOEXEC) == 0) {
        _wake[0] = Fd(pipeEnds[0]);
        _wake[1] = Fd(pipeEnds[1]);
    }
    _thread = std::thread([this] { serve(); });
}

ScriptedEngine::~ScriptedEngine() {
    // The flag goes up before the byte is written, so the thread finds it set whichever of the two
    // it notices first.
    _stop = true;
    if (_wake[1].valid()) {
        const char byte = 0;
        [[maybe_unused]] const auto n = ::write(_wake[1].get(), &byte, 1);
    }
    _thread.join();
    ::unlink(_path.c_str());
}

std::vector<std::string> ScriptedEngine::requests() const {
    std::lock_guard lock(_lock);
    return _requests;
}

std::string ScriptedEngine::http(int status, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) +
           " X\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

void ScriptedEngine::serve() {
    std::vector<Fd> unanswered; // held open until the engine stops
    while (!_stop) {
        // The wait has no timeout: the pipe's read end is what lets the destructor end it when no
        // client connects.
        pollfd fds[2] = {{_listener.get(), POLLIN, 0}, {_wake[0].get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN) || _stop) {
            break;
        }
        Fd client(::accept4(_listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client.valid()) {
            continue;
        }
        std::string request;
        char buffer[4096];
        // Stops at the blank line after the headers, so a request body is not waited for. Two
        // seconds of silence or a closed connection also end the read, with whatever has arrived.
        while (request.find("\r\n\r\n") == std::string::npos) {
            pollfd p{client.get(), POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) {
                break;
            }
            const ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        // "GET /v1.40/info HTTP/1.1\r\nHost: x" gives "GET /v1.40/info HTTP/1.1"; without a line
        // end, the whole text is taken.
        const std::string line = request.substr(0, request.find("\r\n"));
        {
            // The lock is released before the answer function runs, so that function may itself
            // call requests() without a deadlock.
            std::lock_guard lock(_lock);
            _requests.push_back(line);
        }
        const std::string answer = _answer(line);
        if (answer.empty()) {
            unanswered.push_back(std::move(client));
            continue;
        }
        std::size_t sent = 0;
        // One send may take only part of a large answer. MSG_NOSIGNAL turns a closed peer into an
        // error here instead of a SIGPIPE that would end the test process.
        while (sent < answer.size()) {
            const ssize_t n =
                ::send(client.get(), answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                break; // the client gave up (an answer too large for it)
            }
            sent += static_cast<std::size_t>(n);
        }
    }
}

} // namespace berthline::test
