/*
 * Gives a command two in-memory streams to write to and hands back their text so far as strings.
 */
#pragma once

#include "cli/CommandOutput.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace berthline::test {

// A command's two output streams, kept in memory for the test to read.
class CapturedOutput {
public:
    CapturedOutput() {
        _out = ::open_memstream(&_outText, &_outSize);
        _err = ::open_memstream(&_errText, &_errSize);
    }
    ~CapturedOutput() {
        // Closing comes first, because fclose still writes pending text into the buffer and sets
        // its pointer.
        std::fclose(_out);
        std::fclose(_err);
        std::free(_outText);
        std::free(_errText);
    }
    // A copy would close both streams and free both buffers twice.
    CapturedOutput(const CapturedOutput&) = delete;
    CapturedOutput& operator=(const CapturedOutput&) = delete;

    CommandOutput output(bool terminal = false, bool color = false) const {
        return CommandOutput{_out, _err, terminal, color};
    }
    std::string out() {
        // The pointer and size are brought up to date only by a flush or a close.
        std::fflush(_out);
        return std::string(_outText, _outSize);
    }
    std::string err() {
        std::fflush(_err);
        return std::string(_errText, _errSize);
    }

private:
    char* _outText = nullptr;
    size_t _outSize = 0;
    char* _errText = nullptr;
    size_t _errSize = 0;
    std::FILE* _out = nullptr;
    std::FILE* _err = nullptr;
};

} // namespace berthline::test
