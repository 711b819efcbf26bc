#include "cli/CommandLine.h"
#include "cli/HelpText.h"

#include <gtest/gtest.h>

using namespace berthline;

namespace {

CommandLine make(Command command) {
    CommandLine line;
    line.command = command;
    return line;
}

struct ParseCase {
    std::vector<std::string> args;
    CommandLine expected;
};

TEST(CommandLineTest, ReadsCommandsOptionsAndPorts) {
    CommandLine listAllJson = make(Command::List);
    listAllJson.all = true;
    listAllJson.json = true;
    listAllJson.source = ScanSource::Native;

    CommandLine killForced = make(Command::Kill);
    killForced.force = true;
    killForced.timeoutSeconds = 0.5;
    killForced.ports = {3000, 8080};
    killForced.source = ScanSource::Lsof;

    CommandLine openOne = make(Command::Open);
    openOne.ports = {5173};

    CommandLine openVerbose = openOne;
    openVerbose.verbose = true;

    CommandLine helpKill = make(Command::Help);
    helpKill.helpTopic = Command::Kill;

    CommandLine killDefault = make(Command::Kill);
    killDefault.ports = {3000};

    const std::vector<ParseCase> cases = {
        {{}, make(Command::Tray)},
        // Options for the toolkit still start the tray program.
        {{"-platform", "xcb"}, make(Command::Tray)},
        {{"-platform", "xcb", "--version"}, make(Command::Version)},
        {{"--help"}, make(Command::Help)},
        {{"-h"}, make(Command::Help)},
        {{"list", "--all", "--json", "--source", "native"}, listAllJson},
        {{"list", "--source=native", "--json", "--all"}, listAllJson},
        {{"kill", "3000", "--force", "--timeout", "0.5", "8080", "--source=lsof"}, killForced},
        {{"kill", "--", "3000"}, killDefault},
        {{"open", "5173"}, openOne},
        {{"open", "5173", "--verbose"}, openVerbose},
        {{"help", "kill"}, helpKill},
        {{"kill", "--help"}, helpKill},
        {{"kill", "3000", "-h"}, helpKill},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(parseCommandLine(c.args), c.expected);
    }
    EXPECT_EQ(parseCommandLine({"kill", "3000"}).timeoutSeconds, kDefaultKillTimeoutSeconds);
}

TEST(CommandLineTest, NamesEachUsageError) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"lst"}, "unknown command 'lst'"},
        {{"list", "--force"}, "unknown option '--force' for list"},
        {{"list", "3000"}, "list takes no arguments, got '3000'"},
        {{"list", "--source", "netstat"}, "unknown source 'netstat' (lsof or native)"},
        {{"list", "--source"}, "option '--source' needs a value"},
        {{"list", "--all=yes"}, "option '--all' takes no value"},
        {{"kill"}, "kill needs a port"},
        {{"kill", "http"}, "'http' is not a port number (1-65535)"},
        {{"kill", "0"}, "'0' is not a port number (1-65535)"},
        {{"kill", "65536"}, "'65536' is not a port number (1-65535)"},
        {{"kill", "-5"}, "unknown option '-5' for kill"},
        {{"kill", "+80"}, "'+80' is not a port number (1-65535)"},
        {{"kill", "80", "--timeout", "-1"}, "'-1' is not a number of seconds (0 to 3600)"},
        {{"kill", "80", "--timeout", "3s"}, "'3s' is not a number of seconds (0 to 3600)"},
        {{"kill", "80", "--timeout", "nan"}, "'nan' is not a number of seconds (0 to 3600)"},
        {{"kill", "80", "--all"}, "unknown option '--all' for kill"},
        {{"list", "--verbose"}, "unknown option '--verbose' for list"},
        {{"open"}, "open needs a port"},
        {{"open", "80", "81"}, "open takes one port"},
        {{"help", "lst"}, "unknown command 'lst'"},
        {{"help", "list", "kill"}, "help takes one command name"},
    };
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(parseCommandLine(args).error, error);
    }
}

TEST(CommandLineTest, EveryCommandHasItsOwnHelp) {
    for (Command command : {Command::List, Command::Kill, Command::Open}) {
        const std::string text = helpText(command);
        EXPECT_EQ(text.rfind(std::string("Usage: berthline ") + commandName(command), 0), 0u)
            << text;
        EXPECT_NE(helpText(std::nullopt).find(std::string("  ") + commandName(command)),
                  std::string::npos);
    }
    EXPECT_EQ(usageHint(Command::Kill), "Try 'berthline help kill'.\n");
    EXPECT_EQ(usageHint(Command::Tray), "Try 'berthline --help'.\n");
}

} // namespace
