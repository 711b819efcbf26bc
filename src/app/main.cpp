#include "cli/CommandLineTool.h"
#include "cli/TrayModule.h"
#include "desktop/AppIdentity.h"

#include <optional>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // A command (list, kill, open, help) or --version is answered here, with
    // no GUI library loaded, so it works in a plain terminal, over ssh and
    // beside a running Berthline, which it never talks to.
    if (const std::optional<int> answered = berthline::runCommandLine(
            std::vector<std::string>(argv + 1, argv + argc),
            {berthline::kAppName, BERTHLINE_VERSION, berthline::kAppId})) {
        return *answered;
    }
    return berthline::runTrayModule(argc, argv);
}
