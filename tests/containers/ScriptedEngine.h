#pragma once

#include "scanning/PosixHandles.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace berthline::test {

// An engine stand-in on a unix socket of the test's own, answering each
// request with what `answer` returns for its request line ("GET /v1.40/..."),
// sent as raw bytes: a test can answer well, badly, hugely or not at all
// (an empty answer keeps the connection open, unanswered, until the client
// gives up). Every request line is recorded.
class ScriptedEngine {
public:
    using Answer = std::function<std::string(const std::string& requestLine)>;

    ScriptedEngine(std::string socketPath, Answer answer);
    ~ScriptedEngine();
    ScriptedEngine(const ScriptedEngine&) = delete;
    ScriptedEngine& operator=(const ScriptedEngine&) = delete;

    const std::string& path() const { return _path; }
    std::vector<std::string> requests() const;

    // A whole HTTP/1.1 answer with `body` and its Content-Length.
    static std::string http(int status, const std::string& body);

private:
    void serve();

    std::string _path;
    Answer _answer;
    Fd _listener;
    Fd _wake[2];
    std::atomic<bool> _stop{false};
    mutable std::mutex _lock;
    std::vector<std::string> _requests;
    std::thread _thread;
};

} // namespace berthline::test
