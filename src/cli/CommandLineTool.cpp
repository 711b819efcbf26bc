#include "cli/CommandLineTool.h"

#include "cli/CommandLine.h"
#include "cli/CommandOutput.h"
#include "cli/CommandScan.h"
#include "cli/ExitStatus.h"
#include "cli/HelpText.h"
#include "cli/HideCommand.h"
#include "cli/KillCommand.h"
#include "cli/ListCommand.h"
#include "cli/OpenCommand.h"
#include "scanning/DescriptorLimit.h"
#include "scanning/JournalSink.h"
#include "scanning/Logger.h"
#include "scanning/ProcessRunner.h"
#include "store/SettingsPreferences.h"

namespace berthline {

std::optional<int> runCommandLine(const std::vector<std::string>& args,
                                  const ProgramIdentity& identity) {
    const CommandLine line = parseCommandLine(args);
    const CommandOutput output = CommandOutput::standard();
    if (!line.error.empty()) {
        output.printError("berthline: " + line.error + "\n" + usageHint(line.command));
        return ExitStatus::UsageError;
    }
    switch (line.command) {
    case Command::Tray:
        return std::nullopt;
    case Command::Version:
        output.print(identity.name + " " + identity.version + "\n");
        return ExitStatus::Success;
    case Command::Help:
        output.print(helpText(line.helpTopic));
        return ExitStatus::Success;
    default:
        break;
    }

    // An ignored SIGCHLD inherited from the shell would lose the tools' exit
    // status; set before any thread exists.
    restoreDefaultChildSignal();
    // A scan of many servers has room; the tools it starts get back the
    // limit we were given.
    raiseDescriptorLimit();
    // The scan's log lines go to the journal as the app's do; where there is
    // none they would only clutter the user's terminal.
    setLogSink(makeJournalSink(JournalFallback::Drop));
    setLogSubsystem(identity.appId);
    installSettingsPreferences();
    // The hidden servers are settings alone: no scan.
    switch (line.command) {
    case Command::Hide:
        return runHideCommand(line, *preferences(), output);
    case Command::Unhide:
        return runUnhideCommand(line, *preferences(), output);
    case Command::Hidden:
        return runHiddenCommand(line, *preferences(), output);
    default:
        break;
    }

    const std::unique_ptr<AssemblingScanner> scanner = makeScanner(commandSource(line.source));
    switch (line.command) {
    case Command::List:
        return runListCommand(line, *scanner, output);
    case Command::Kill:
        return runKillCommand(line, *scanner, output);
    case Command::Complete:
        return runCompleteCommand(*scanner, output);
    case Command::Open:
        return runOpenCommand(line, *scanner, OpenEnvironment::current(), output);
    default:
        return ExitStatus::UsageError;
    }
}

} // namespace berthline
