#pragma once

#include "cli/CommandLine.h"
#include "scanning/ActivePort.h"

#include <string>
#include <vector>

namespace berthline {

// What one argument of `list` or `kill` names among the rows of a scan.
struct TargetMatch {
    std::vector<const ActivePort*> rows; // in port order
    std::string error;                   // why it names none: "port 3000: no listed server"
};

// A port names the rows on it; a range, the rows on a port in it; a project
// name, the rows whose project has exactly that name, or else the rows of the
// one project whose name differs from it only in case (two such projects are
// an error: the name does not say which).
TargetMatch matchTarget(const std::vector<const ActivePort*>& rows, const ServerTarget& target);

// How a target is named at the start of its lines: "port 3000", "ports
// 3000-3010", "project 'shop'".
std::string targetLabel(const ServerTarget& target);

} // namespace berthline
