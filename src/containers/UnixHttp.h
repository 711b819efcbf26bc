#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace berthline {

// Bounds of one request: the whole exchange (connect, send, every read) ends
// by the deadline, and an answer larger than `maxBytes` is dropped unread.
struct HttpLimits {
    double timeoutSeconds = 1.0;
    std::size_t maxBytes = 4 << 20;
};

// What came of one HTTP/1.1 request over a unix socket: a status and its
// body, or why there is none.
struct HttpResponse {
    int status = 0;    // 0: no answer
    std::string body;  // de-chunked
    std::string error; // empty when a whole, well-formed answer came

    bool ok() const { return error.empty(); }
};

// Sends `method target` to the server on the unix socket `socketPath`, with
// "Connection: close" and an empty body, and reads the whole answer. Starts
// no thread or process; a slow, truncated, oversized or malformed answer is
// an error with its reason.
HttpResponse unixHttpRequest(const std::string& socketPath, std::string_view method,
                             std::string_view target, HttpLimits limits = {});

// Reads one whole HTTP/1.1 answer from `raw`: the status line, headers, and a
// body framed by Content-Length, chunked transfer coding, or the end of the
// stream (`complete`: the server has closed). Nothing while more is needed;
// an error when the bytes can never form an answer.
std::optional<HttpResponse> parseHttpResponse(std::string_view raw, bool complete);

// True when `path` names a unix socket that accepts a connection now.
bool unixSocketAnswers(const std::string& path);

} // namespace berthline
