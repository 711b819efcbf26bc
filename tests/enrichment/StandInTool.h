#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace berthline::test {

// A shell script that stands in for lsof, ps or git: each run appends its
// arguments as one line to "<name>.calls" (and, when asked, one variable's
// value to "<name>.env"), then runs `body`.
class StandInTool {
public:
    StandInTool(const TempDir& dir, const std::string& name, const std::string& body,
                const std::string& recordVariable = {})
        : _calls(dir.path() / (name + ".calls")) {
        std::string script = "#!/bin/sh\necho \"$*\" >> '" + _calls.string() + "'\n";
        if (!recordVariable.empty()) {
            script += "echo \"${" + recordVariable + "-unset}\" >> '" +
                      (dir.path() / (name + ".env")).string() + "'\n";
        }
        _path = dir.writeFile("bin/" + name, script + body + "\n", true);
        _environment = dir.path() / (name + ".env");
    }

    std::string path() const { return _path.string(); }

    // One line per run, in order.
    std::vector<std::string> calls() const { return readLines(_calls); }
    std::vector<std::string> recordedVariable() const { return readLines(_environment); }

private:
    static std::vector<std::string> readLines(const std::filesystem::path& file) {
        std::vector<std::string> lines;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    std::filesystem::path _calls;
    std::filesystem::path _path;
    std::filesystem::path _environment;
};

} // namespace berthline::test
