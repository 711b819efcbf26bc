#pragma once

#include <optional>
#include <sys/resource.h>

namespace berthline {

// The open-files limit of the program and of what it starts. A scan holds a
// few descriptors whatever the number of servers, but Qt, GLib and the tools
// it starts want their own, and a soft limit of 1,024 is soon reached on a
// busy machine; so the program raises it to the hard limit at start, and every
// child it starts gets back the soft limit the program was given (a program
// built around select() may break past 1,024).

// Raises the soft limit of open files to the hard one and keeps the soft
// limit it had for the children. Once, at start, before any thread; a
// failure leaves the limit as it was (and the children with it).
void raiseDescriptorLimit();

// The limit to start children with: the soft limit the program was given and
// the hard limit of now; nothing when the program did not raise its own.
std::optional<rlimit> childDescriptorLimit();

} // namespace berthline
