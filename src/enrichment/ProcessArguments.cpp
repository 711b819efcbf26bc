/*
 * Reads a process's argument list from its cmdline file and renders such a list as one bounded
 * line of text. The two functions share no state: the first splits raw bytes and leaves their
 * encoding alone, and the second does the decoding and shortening.
 */
#include "enrichment/ProcessArguments.h"

#include "scanning/PosixHandles.h"
#include "scanning/ProcFiles.h"
#include "scanning/TextParsing.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>

namespace berthline {

std::optional<ProcessArguments> readProcessArguments(std::int32_t pid,
                                                     const std::string& procRoot) {
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::string path = procRoot + "/" + std::to_string(pid) + "/cmdline";
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        return std::nullopt;
    }
    std::optional<std::string> read = readAtMost(fd.get(), kMaxCommandLineBytes);
    if (!read) {
        return std::nullopt;
    }
    std::string& bytes = *read;
    bytes.resize(std::min(bytes.size(), kMaxCommandLineBytes));
    ProcessArguments args;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // "ls\0-l\0" gives pieces at 0 to 2 and 3 to 5, then start is 6, the size, and the loop
        // ends. An empty argument between others is kept, and a last piece without its NUL runs to
        // the end.
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos) {
            end = bytes.size();
        }
        args.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
    while (!args.empty() && args.back().empty()) {
        args.pop_back();
    }
    if (args.empty()) {
        return std::nullopt;
    }
    return args;
}

std::string commandLineText(const ProcessArguments& args) {
    std::string joined;
    for (const std::string& arg : args) {
        if (!joined.empty()) {
            joined += ' ';
        }
        joined += arg;
        // Whatever follows would be cut anyway, so a huge argument list is not joined in full.
        if (joined.size() > kMaxCommandTextBytes) {
            break;
        }
    }
    std::string text = decodeUtf8Lossy(std::move(joined));
    if (text.size() <= kMaxCommandTextBytes) {
        return text;
    }
    constexpr std::string_view ellipsis = "\xE2\x80\xA6";
    // The ellipsis takes 3 bytes, so at most 1021 bytes of text stay. If a character fills bytes
    // 1020 to 1022, byte 1021 is a continuation byte (10xxxxxx) and the cut moves back to 1020.
    std::size_t cut = kMaxCommandTextBytes - ellipsis.size();
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a character
    }
    text.resize(cut);
    text += ellipsis;
    return text;
}

} // namespace berthline
