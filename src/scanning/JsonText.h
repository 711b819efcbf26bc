#pragma once

#include "base/Clock.h"
#include "scanning/ScanResult.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace berthline {

// A JSON string literal, quotes included. Text that is not valid UTF-8
// (which the scanner never hands out) has each byte above 0x7F written as
// U+FFFD, so the document stays valid whatever it is given.
std::string jsonString(std::string_view text);

// Reads one escape of a JSON string from `text` at `pos`, just past its
// backslash, and appends what it stands for to `out` as UTF-8 (a \u pair
// of surrogates as one character), moving `pos` past it. False for an
// unknown escape, bad hex digits or a lone surrogate.
bool readJsonEscape(std::string_view text, std::size_t& pos, std::string& out);

// Reads the JSON string whose opening quote is at `pos`, appending its text
// to `out` with its escapes decoded and other bytes as they are, and moves
// `pos` past its closing quote. False when the text ends first, or for a
// control character or a bad escape inside it.
bool readJsonString(std::string_view text, std::size_t& pos, std::string& out);

// Moves `pos` past the JSON number at it,
// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?; false when there is none.
bool skipJsonNumber(std::string_view text, std::size_t& pos);

// ISO 8601 in UTC to the millisecond, as a JSON string literal:
// "2026-12-16T09:17:13.123Z".
std::string jsonUtcTime(TimePoint t);

// The "diagnostics" and "error" values of a scan's JSON: the diagnostics
// object ({"duration", "portsFound", "dataSource", "timestamp"}, times
// written by `time`) or null after a failure; the error's text or null.
std::string jsonDiagnostics(const ScanResult& result, std::string (*time)(TimePoint));
std::string jsonError(const ScanResult& result);

} // namespace berthline
