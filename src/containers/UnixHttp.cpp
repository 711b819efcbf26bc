/*
 * Sends one HTTP request over a unix socket and reads one answer, all under a single deadline. The
 * request loop collects raw bytes and hands everything received so far to parseHttpResponse()
 * after each read; the parser keeps no state and says whether the answer is whole, broken or still
 * incomplete. Errors travel as a response whose error text is set, while an empty optional means
 * that more bytes are needed. Once the server has closed, the parser is called with complete set,
 * and must then decide.
 */
#include "containers/UnixHttp.h"

#include "scanning/PosixHandles.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace berthline {

namespace {

using Steady = std::chrono::steady_clock;

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Takes digits only, with no sign or space. Fifteen digits at most keep the value far below the
// limit of a 64-bit size, so the sum needs no overflow check.
std::optional<std::size_t> decimal(std::string_view text) {
    if (text.empty() || text.size() > 15) {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::size_t>(c - '0');
    }
    return value;
}

// Twelve digits are 48 bits, so with a 64-bit size neither this sum nor the + 2 that dechunk()
// adds can wrap. "1a" gives 1 * 16 + 10 = 26.
std::optional<std::size_t> hexadecimal(std::string_view text) {
    if (text.empty() || text.size() > 12) {
        return std::nullopt;
    }
    std::size_t value = 0;
    for (char c : text) {
        const char l = lower(c);
        int digit = 0;
        if (l >= '0' && l <= '9') {
            digit = l - '0';
        } else if (l >= 'a' && l <= 'f') {
            digit = l - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value * 16 + static_cast<std::size_t>(digit);
    }
    return value;
}

HttpResponse failure(std::string why) {
    HttpResponse response;
    response.error = std::move(why);
    return response;
}

// The body of a chunked answer from `raw`; nothing while incomplete.
std::optional<HttpResponse> dechunk(std::string_view raw, int status, bool complete) {
    HttpResponse response;
    response.status = status;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t lineEnd = raw.find("\r\n", pos);
        if (lineEnd == std::string_view::npos) {
            return complete ? std::optional(failure("truncated chunk")) : std::nullopt;
        }
        std::string_view sizeText = raw.substr(pos, lineEnd - pos);
        // A chunk size may carry extensions after a semicolon, which are ignored: "1a;x=y" is read
        // as "1a".
        if (const std::size_t semicolon = sizeText.find(';'); semicolon != std::string_view::npos) {
            sizeText = sizeText.substr(0, semicolon);
        }
        const auto size = hexadecimal(trimmed(sizeText));
        if (!size) {
            return failure("malformed chunk size");
        }
        pos = lineEnd + 2;
        if (*size == 0) {
            // Trailers, if any, end with an empty line; a close after the
            // last chunk is taken as the end too.
            if (raw.find("\r\n", pos) == std::string_view::npos && !complete) {
                return std::nullopt;
            }
            return response;
        }
        // The chunk must be present together with the line end behind it, hence the 2 extra bytes.
        // pos is never past the end of raw here, so the subtraction cannot wrap.
        if (raw.size() - pos < *size + 2) {
            return complete ? std::optional(failure("truncated chunk")) : std::nullopt;
        }
        if (raw.substr(pos + *size, 2) != "\r\n") {
            return failure("malformed chunk");
        }
        response.body.append(raw.substr(pos, *size));
        pos += *size + 2;
    }
}

} // namespace

std::optional<HttpResponse> parseHttpResponse(std::string_view raw, bool complete) {
    const std::size_t headEnd = raw.find("\r\n\r\n");
    if (headEnd == std::string_view::npos) {
        // Five bytes are enough to reject a peer that does not speak HTTP, without waiting for a
        // header end that may never come.
        if (raw.size() >= 5 && raw.substr(0, 5) != "HTTP/") {
            return failure("not an HTTP answer");
        }
        return complete ? std::optional(failure("truncated header")) : std::nullopt;
    }
    const std::string_view head = raw.substr(0, headEnd);
    const std::string_view rest = raw.substr(headEnd + 4);

    // Stays npos when the status line is the whole head; the header loop below is then skipped.
    std::size_t lineEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, lineEnd);
    // "HTTP/1.1 200 OK"
    if (statusLine.size() < 12 || statusLine.substr(0, 5) != "HTTP/" || statusLine[8] != ' ') {
        return failure("malformed status line");
    }
    // The code stands at positions 9 to 11, and position 12 must be a space or the end, so
    // "HTTP/1.1 2000" is refused.
    const auto status = decimal(statusLine.substr(9, 3));
    if (!status || *status < 100 || *status > 599 ||
        (statusLine.size() > 12 && statusLine[12] != ' ')) {
        return failure("malformed status line");
    }

    std::optional<std::size_t> contentLength;
    bool chunked = false;
    while (lineEnd != std::string_view::npos) {
        // Each pass starts behind the previous line end; the last header has none after it, which
        // leaves lineEnd at npos and ends the loop.
        const std::size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line = head.substr(
            start, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - start);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) {
            return failure("malformed header");
        }
        const std::string_view name = line.substr(0, colon);
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "content-length")) {
            const auto length = decimal(value);
            // A repeated Content-Length is accepted only if it gives the same number; with two
            // different ones the end of the body would be ambiguous.
            if (!length || (contentLength && *contentLength != *length)) {
                return failure("malformed Content-Length");
            }
            contentLength = length;
        } else if (equalsIgnoringCase(name, "transfer-encoding")) {
            // Any other coding, including a list such as "gzip, chunked", is refused because only
            // plain chunks can be undone here.
            if (!equalsIgnoringCase(value, "chunked")) {
                return failure("unsupported transfer coding");
            }
            chunked = true;
        }
    }

    const int code = static_cast<int>(*status);
    // Chunks are tried before the length, since HTTP lets Transfer-Encoding override
    // Content-Length.
    if (chunked) {
        return dechunk(rest, code, complete);
    }
    // Answers that carry no body by definition.
    if (code == 204 || code == 304 || (code >= 100 && code < 200)) {
        HttpResponse response;
        response.status = code;
        return response;
    }
    if (contentLength) {
        if (rest.size() < *contentLength) {
            return complete ? std::optional(failure("truncated body")) : std::nullopt;
        }
        HttpResponse response;
        response.status = code;
        // Bytes beyond the stated length are dropped.
        response.body = std::string(rest.substr(0, *contentLength));
        return response;
    }
    // With neither chunks nor a length, only the server's close marks the end of the body, so
    // nothing can be returned earlier.
    if (!complete) {
        return std::nullopt;
    }
    HttpResponse response;
    response.status = code;
    response.body = std::string(rest);
    return response;
}

namespace {

// A connected stream socket to `path`, or -1. Non-blocking: a connect that
// the server's backlog holds waits for the deadline, not for ever.
int connectUnix(const std::string& path, Steady::time_point deadline) {
    sockaddr_un address{};
    // The path needs room for its closing zero, which the copy below includes; a longer path is
    // refused rather than cut, as a cut one would name another socket.
    if (path.empty() || path.size() >= sizeof(address.sun_path)) {
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return fd;
    }
    if (errno != EINPROGRESS && errno != EAGAIN) {
        ::close(fd);
        return -1;
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
    pollfd p{fd, POLLOUT, 0};
    int error = 0;
    socklen_t length = sizeof(error);
    if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) != 1 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Waits for `events` on `fd` until the deadline: false when it passed.
bool waitFor(int fd, short events, Steady::time_point deadline) {
    for (;;) {
        // Worked out again on each pass, so that signals interrupting poll() cannot stretch the
        // wait. Less than a whole millisecond left counts as passed.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        // Hang-ups and errors on the socket count as ready too; the send or recv that follows then
        // reports them.
        if (ready > 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
    }
}

} // namespace

HttpResponse unixHttpRequest(const std::string& socketPath, std::string_view method,
                             std::string_view target, HttpLimits limits) {
    // One deadline covers connecting, sending and reading together: with a timeout of 15 s, 4 s
    // spent connecting leave 11 s for the rest.
    const auto deadline = Steady::now() + std::chrono::duration_cast<Steady::duration>(
                                              std::chrono::duration<double>(limits.timeoutSeconds));
    Fd socket(connectUnix(socketPath, deadline));
    if (!socket.valid()) {
        return failure("cannot connect");
    }
    std::string request;
    request.append(method).append(" ").append(target).append(" HTTP/1.1\r\n");
    // HTTP/1.1 requires a Host header, even though a unix socket has no host name.
    request += "Host: localhost\r\nUser-Agent: berthline\r\nAccept: application/json\r\n";
    if (method == "POST") {
        request += "Content-Length: 0\r\n";
    }
    // Asks the server to close after its answer, which is what ends a body sent without a length.
    request += "Connection: close\r\n\r\n";

    std::size_t sent = 0;
    // send() may take only part of the request, so the loop goes on from the first unsent byte.
    while (sent < request.size()) {
        if (!waitFor(socket.get(), POLLOUT, deadline)) {
            return failure("timed out");
        }
        const ssize_t n =
            ::send(socket.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return failure("cannot send");
        }
        sent += static_cast<std::size_t>(n);
    }

    std::string raw;
    char buffer[16384];
    for (;;) {
        // Parsing before waiting returns as soon as the answer is whole, without needing the
        // server to close. On the first pass raw is empty and the parser asks for more.
        if (auto response = parseHttpResponse(raw, false)) {
            return *response;
        }
        if (!waitFor(socket.get(), POLLIN, deadline)) {
            return failure("timed out");
        }
        const ssize_t n = ::recv(socket.get(), buffer, sizeof(buffer), 0);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR) {
                continue;
            }
            return failure("cannot read");
        }
        if (n == 0) {
            // The server has closed, so an answer without a stated length now counts as whole, and
            // one cut short becomes an error.
            if (auto response = parseHttpResponse(raw, true)) {
                return *response;
            }
            return failure("truncated answer");
        }
        // Checked before the append, so raw never grows past maxBytes; header and chunk framing
        // count towards that limit.
        if (raw.size() + static_cast<std::size_t>(n) > limits.maxBytes) {
            return failure("answer too large");
        }
        raw.append(buffer, static_cast<std::size_t>(n));
    }
}

// Tries a connection only and sends no request, so it says nothing about what listens there. A
// missing path or a plain file is ruled out by stat() without connecting.
bool unixSocketAnswers(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) {
        return false;
    }
    const auto deadline = Steady::now() + std::chrono::milliseconds(200);
    Fd socket(connectUnix(path, deadline));
    return socket.valid();
}

} // namespace berthline
