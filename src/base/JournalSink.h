#pragma once

#include "base/Logger.h"

#include <memory>

namespace berthline {

// The journal sink, and what it does when no journal is reachable: write the
// line to standard error (the app's sink), or drop it (for a command whose
// standard error is the user's, where log lines would be noise).
enum class JournalFallback { StandardError, Drop };
std::shared_ptr<LogSink> makeJournalSink(JournalFallback fallback);

} // namespace berthline
