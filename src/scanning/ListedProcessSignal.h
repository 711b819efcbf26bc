#pragma once

#include "scanning/ActivePort.h"

namespace berthline {

// What came of a signal meant for a listed server.
enum class ListedSignalResult {
    Sent,      // confirmed as the listed process, and signalled
    Gone,      // no process has that id any more
    NotListed, // the id now names another process, or it no longer listens on the port
    Refused,   // not a single process (an id of 0 or below) or not a port: nothing was asked
    Failed,    // the system refused the signal (another user's process, say)
};

// A short English phrase for logs and the command line, e.g. "the process has exited".
const char* describe(ListedSignalResult result);

// Sends `signal` to `entry.pid` only while that id still names the process a
// scan listed on `entry.port`. Process ids come round quickly, and a listed
// row can be a polling interval plus however long the panel stayed open out
// of date, so before signalling it confirms two things of the process behind
// the id: it started when the entry says (within the two seconds that whole-
// second start times and boot-time rounding allow), and it still holds a
// listening socket on the port. The check and the signal go through one
// pidfd, so a process that ends in between is reported Gone rather than its
// successor being hit. Where the socket table or the process's descriptors
// cannot be read, the start time alone decides; with neither, nothing is sent.
ListedSignalResult signalListedProcess(const ActivePort& entry, int signal);

} // namespace berthline
