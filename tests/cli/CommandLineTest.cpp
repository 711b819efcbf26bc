/*
 * Checks the command line from words to result: parsing into a CommandLine, the wording of each
 * usage error, and the help texts. Most tests are tables, where a row holds the arguments and the
 * exact value or message expected. The small builders below make the expected values, and whole
 * structures are compared, so a field set by mistake fails a row too. Help is tested against the
 * parser itself, by trying each option and looking for it in the text. The hide commands have
 * their own target forms, which are also checked by a round trip from printed item back to parsed
 * one.
 */
#include "cli/CommandLine.h"
#include "cli/HelpText.h"
#include "cli/HideCommand.h"

#include <gtest/gtest.h>

#include <regex>

using namespace berthline;

namespace {

// A single port is stored as a range whose two ends are equal. The word as typed is kept as well
// and takes part in comparisons, so ':3000' and '3000' give targets that differ only there.
ServerTarget port(std::uint16_t number, std::string typed) {
    return {ServerTarget::Kind::Port, number, number, {}, std::move(typed)};
}

// For a project the port numbers stay 0, and the name doubles as the typed word. Forms with a
// 'project:' prefix can't use this helper, since there the two differ.
ServerTarget project(std::string name) {
    return {ServerTarget::Kind::Project, 0, 0, name, name};
}

// Everything but the command keeps its default, so a test sets just the fields its arguments
// should change.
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
    killForced.targets = {port(3000, "3000"), port(8080, "8080")};
    killForced.source = ScanSource::Lsof;

    // The short-option rows name no source but add a dry run; the force flag, the 0.5 second
    // timeout and both targets carry over from the copy.
    CommandLine killShort = killForced;
    killShort.source.reset();
    killShort.dryRun = true;

    CommandLine openOne = make(Command::Open);
    openOne.ports = {5173};

    CommandLine openVerbose = openOne;
    openVerbose.verbose = true;

    // Asking for help on a command turns the command into Help and moves the one asked about into
    // the topic. 'help kill', '--help kill' and 'kill --help' all lead to this same value.
    CommandLine helpKill = make(Command::Help);
    helpKill.helpTopic = Command::Kill;
    CommandLine helpList = make(Command::Help);
    helpList.helpTopic = Command::List;

    CommandLine killDefault = make(Command::Kill);
    killDefault.targets = {port(3000, "3000")};

    // The typed word ':3000' is part of the target, so both rows that use this value have to spell
    // the port that way.
    CommandLine listFiltered = make(Command::List);
    listFiltered.all = true;
    listFiltered.json = true;
    listFiltered.targets = {port(3000, ":3000"), project("storefront")};

    // Several rows share one expected value on purpose: they show that option order, the '=' form,
    // grouping and the 'ls' alias make no difference to the result. In '-t0.5' the rest of the
    // word is the value, while in '-fn' each letter is an option of its own.
    const std::vector<ParseCase> cases = {
        {{}, make(Command::Tray)},
        {{"--help"}, make(Command::Help)},
        {{"-h"}, make(Command::Help)},
        {{"--version"}, make(Command::Version)},
        {{"-v"}, make(Command::Version)},
        {{"--help", "kill"}, helpKill},
        {{"list", "--all", "--json", "--source", "native"}, listAllJson},
        {{"list", "--source=native", "--json", "--all"}, listAllJson},
        {{"kill", "3000", "--force", "--timeout", "0.5", "8080", "--source=lsof"}, killForced},
        {{"kill", "--", "3000"}, killDefault},
        // GNU short options, grouped or not, with the value joined or apart.
        {{"kill", "-fn", "-t0.5", "3000", "8080"}, killShort},
        {{"kill", "-f", "-n", "-t", "0.5", "3000", "8080"}, killShort},
        {{"kill", "3000", "--dry-run", "8080", "--force", "--timeout=0.5"}, killShort},
        {{"ls", "-aj", ":3000", "storefront"}, listFiltered},
        {{"list", "-a", ":3000", "--json", "storefront"}, listFiltered},
        {{"__complete"}, make(Command::Complete)},
        {{"open", "5173"}, openOne},
        {{"open", "localhost:5173"}, openOne},
        {{"open", "http://localhost:5173/"}, openOne},
        {{"open", "5173", "--verbose"}, openVerbose},
        {{"help", "kill"}, helpKill},
        {{"help", "ls"}, helpList},
        {{"kill", "--help"}, helpKill},
        {{"kill", "3000", "-h"}, helpKill},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(parseCommandLine(c.args), c.expected);
    }
    // The rows above take the default timeout from CommandLine on both sides, so they would agree
    // on any number. This ties it to the named constant.
    EXPECT_EQ(parseCommandLine({"kill", "3000"}).timeoutSeconds, kDefaultKillTimeoutSeconds);
}

// Every written form of a port, a range and a project name, and the words
// that are none of them.
TEST(CommandLineTest, ReadsEachFormOfATarget) {
    using Kind = ServerTarget::Kind;
    struct Form {
        const char* word;
        Kind kind;
        std::uint16_t low;
        std::uint16_t high;
        const char* name;
    };
    const std::vector<Form> forms = {
        {"3000", Kind::Port, 3000, 3000, ""},
        {":3000", Kind::Port, 3000, 3000, ""},
        {"localhost:3000", Kind::Port, 3000, 3000, ""},
        {"127.0.0.1:3000", Kind::Port, 3000, 3000, ""},
        {"[::1]:3000", Kind::Port, 3000, 3000, ""},
        {"0.0.0.0:3000", Kind::Port, 3000, 3000, ""},
        {"[::]:3000", Kind::Port, 3000, 3000, ""},
        {"*:3000", Kind::Port, 3000, 3000, ""},
        {"3000/tcp", Kind::Port, 3000, 3000, ""},
        {"tcp:3000", Kind::Port, 3000, 3000, ""},
        {"http://localhost:3000", Kind::Port, 3000, 3000, ""},
        {"http://localhost:3000/admin", Kind::Port, 3000, 3000, ""},
        {"1", Kind::Port, 1, 1, ""},
        {"65535", Kind::Port, 65535, 65535, ""},
        {"3000-3010", Kind::Range, 3000, 3010, ""},
        {"3000-3000", Kind::Range, 3000, 3000, ""},
        {"1-65535", Kind::Range, 1, 65535, ""},
        {"storefront", Kind::Project, 0, 0, "storefront"},
        {"Storefront", Kind::Project, 0, 0, "Storefront"},
        {"3d-viewer", Kind::Project, 0, 0, "3d-viewer"},
        {"my app", Kind::Project, 0, 0, "my app"},
        {"店舗", Kind::Project, 0, 0, "店舗"},
        {"http", Kind::Project, 0, 0, "http"},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.word);
        const TargetParse parsed = parseServerTarget(form.word);
        // The target is dereferenced next, so a failed parse has to stop the test here; the
        // parser's own message is shown as the reason.
        ASSERT_TRUE(parsed.target) << parsed.error;
        EXPECT_EQ(*parsed.target,
                  (ServerTarget{form.kind, form.low, form.high, form.name, form.word}));
    }
    const std::vector<std::pair<const char*, const char*>> refused = {
        {"0", "is not a port number (1-65535)"},
        {"65536", "is not a port number (1-65535)"},
        {"+80", "is not a port number (1-65535)"},
        {":0", "is not a port number (1-65535)"},
        {":", "is not a port number (1-65535)"},
        {"localhost:http", "is not a port number (1-65535)"},
        {"abc/tcp", "is not a port number (1-65535)"},
        {"http://localhost", "is not a port number (1-65535)"},
        {"3000/udp", "is not a TCP port"},
        {"udp:3000", "is not a TCP port"},
        {"example.com:3000", "is not a port on this machine"},
        {"10.0.0.5:3000", "is not a port on this machine"},
        {"[::1]", "is not a port on this machine"},
        {"3010-3000", "is not a port range (FIRST-LAST, from 1 to 65535)"},
        {"0-10", "is not a port range (FIRST-LAST, from 1 to 65535)"},
        {"3000-70000", "is not a port range (FIRST-LAST, from 1 to 65535)"},
        {"", "is not a port, port range or project name"},
        {"..", "is not a port, port range or project name"},
        {"./shop", "is not a port, port range or project name"},
    };
    for (const auto& [word, why] : refused) {
        SCOPED_TRACE(word);
        const TargetParse parsed = parseServerTarget(word);
        EXPECT_FALSE(parsed.target);
        // The message begins with the word exactly as typed, in single quotes, so the empty word
        // gives '' followed by the reason.
        EXPECT_EQ(parsed.error, std::string("'") + word + "' " + why);
    }
}

TEST(CommandLineTest, NamesEachUsageError) {
    // Expected after an unknown kill option that looks like a signal, such as -9, -KILL or
    // --signal. Other unknown options, such as '--all', get the plain message.
    const std::string kForceHint =
        " (kill sends SIGTERM; --force adds SIGKILL for a server that outlives it)";
    // Some rows fix which error wins or which part is named. 'kill -5' has no target either, yet
    // the option is reported. 'list -ax' accepts the a and names just '-x', and '--signal=9' is
    // named without its value. In '--timeout -1' the '-1' is read as the value and refused for its
    // range, not taken for another option.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"lst"}, "unknown command 'lst'"},
        // Without a command only --help and --version are options.
        {{"--list"}, "unknown option '--list' (the command is 'berthline list')"},
        {{"-V"}, "unknown option '-V' (the version is --version)"},
        {{"-j"}, "unknown option '-j' (an option of 'berthline list')"},
        {{"--force"}, "unknown option '--force' (an option of 'berthline kill')"},
        {{"-platform", "xcb"}, "unknown option '-platform'"},
        {{"--version", "list"}, "unexpected argument 'list'"},
        {{"--help", "lst"}, "unexpected argument 'lst'"},
        {{"--help", "kill", "3000"}, "unexpected argument '3000'"},
        {{"list", "--force"}, "unknown option '--force' for list"},
        {{"list", "-f"}, "unknown option '-f' for list"},
        {{"list", "-ax"}, "unknown option '-x' for list"},
        {{"list", "3000/udp"}, "'3000/udp' is not a TCP port"},
        {{"list", "--source", "netstat"}, "unknown source 'netstat' (lsof or native)"},
        {{"list", "--source"}, "option '--source' needs a value"},
        {{"list", "--all=yes"}, "option '--all' takes no value"},
        {{"kill"}, "kill needs a port, port range or project name"},
        {{"kill", "0"}, "'0' is not a port number (1-65535)"},
        {{"kill", "65536"}, "'65536' is not a port number (1-65535)"},
        {{"kill", "example.com:80"}, "'example.com:80' is not a port on this machine"},
        // kill(1)'s signal options point to --force.
        {{"kill", "-9", "3000"}, "unknown option '-9' for kill" + kForceHint},
        {{"kill", "-KILL", "3000"}, "unknown option '-KILL' for kill" + kForceHint},
        {{"kill", "3000", "-SIGKILL"}, "unknown option '-SIGKILL' for kill" + kForceHint},
        {{"kill", "-5"}, "unknown option '-5' for kill" + kForceHint},
        {{"kill", "--signal=9", "3000"}, "unknown option '--signal' for kill" + kForceHint},
        {{"kill", "-t"}, "option '--timeout' needs a value"},
        {{"kill", "-tx", "80"}, "'x' is not a number of seconds (0 to 3600)"},
        {{"kill", "+80"}, "'+80' is not a port number (1-65535)"},
        {{"kill", "80", "--timeout", "-1"}, "'-1' is not a number of seconds (0 to 3600)"},
        {{"kill", "80", "--timeout", "3s"}, "'3s' is not a number of seconds (0 to 3600)"},
        {{"kill", "80", "--timeout", "nan"}, "'nan' is not a number of seconds (0 to 3600)"},
        {{"kill", "80", "--all"}, "unknown option '--all' for kill"},
        {{"list", "--verbose"}, "unknown option '--verbose' for list"},
        {{"open"}, "open needs a port"},
        {{"open", "80", "81"}, "open takes one port"},
        {{"open", "shop"}, "'shop' is not a port number (1-65535)"},
        {{"open", "3000-3010"}, "'3000-3010' is not a port number (1-65535)"},
        {{"open", "-a", "80"}, "unknown option '-a' for open"},
        {{"__complete", "kill"}, "__complete takes no arguments"},
        {{"help", "lst"}, "unknown command 'lst'"},
        {{"help", "list", "kill"}, "help takes one command name"},
    };
    for (const auto& [args, error] : cases) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(parseCommandLine(args).error, error);
    }
}

// A command's help names exactly the options it takes, and list's names each
// column it prints.
TEST(CommandLineTest, EachCommandsHelpNamesTheOptionsItTakes) {
    // One list is tried on each command, so it holds options that some of them must refuse; that
    // checks the help for extra names as well as missing ones. An option added to the parser has
    // to be added here to be covered.
    const std::vector<std::string> options = {"--all",    "-a", "--json",    "-j",        "--force",
                                              "-f",       "-n", "--dry-run", "--timeout", "-t",
                                              "--source", "-h", "--help"};
    for (Command command : {Command::List, Command::Kill, Command::Open}) {
        const std::string text = helpText(command);
        for (const std::string& option : options) {
            SCOPED_TRACE(std::string(commandName(command)) + " " + option);
            // Options with a value need one supplied, or they would swallow the port added below:
            // 'kill --timeout 3000' would read 3000 as seconds and be left without a target.
            const bool value = option == "--timeout" || option == "-t" || option == "--source";
            std::vector<std::string> args = {commandName(command), option};
            if (value) {
                args.push_back(option == "--source" ? "native" : "1");
            }
            // kill and open fail without a port, and list accepts one as a filter. With it
            // present, an error can be put down to the option under test.
            args.push_back("3000");
            const bool taken = parseCommandLine(args).error.empty();
            // The option must stand alone, between a space, bracket or comma and the like.
            // Otherwise a search for '-a' would also match inside '--all', and a short option
            // could seem documented when it is not. The multiline flag lets ^ and $ match at each
            // line of the help.
            const bool named = std::regex_search(
                text, std::regex("(^|[ \\[,])" + option + "([ ,\\]]|$)", std::regex::multiline));
            // Equality works both ways: an option that is accepted but not described fails, and so
            // does one that is described but refused.
            EXPECT_EQ(taken, named) << text;
        }
    }
    const std::string list = helpText(Command::List);
    for (const char* column :
         {"port", "project", "framework", "branch", "uptime", "process id", "address"}) {
        EXPECT_NE(list.find(column), std::string::npos) << column;
    }
}

TEST(CommandLineTest, EveryCommandHasItsOwnHelp) {
    for (Command command : {Command::List, Command::Kill, Command::Open}) {
        const std::string text = helpText(command);
        // Searching backwards from position 0 can match at the start alone, so this asks whether
        // the text begins with the usage line.
        EXPECT_EQ(text.rfind(std::string("Usage: berthline ") + commandName(command), 0), 0u)
            << text;
        EXPECT_NE(helpText(std::nullopt).find(std::string("  ") + commandName(command)),
                  std::string::npos);
    }
    EXPECT_EQ(usageHint(Command::Kill), "Try 'berthline help kill'.\n");
    // Tray and the hidden listing have no help page of their own, so their hint leads to the
    // general help.
    EXPECT_EQ(usageHint(Command::Tray), "Try 'berthline --help'.\n");
    EXPECT_EQ(usageHint(Command::Complete), "Try 'berthline --help'.\n");
    // The hidden listing is no command a user is told of.
    EXPECT_EQ(helpText(std::nullopt).find("__complete"), std::string::npos);
    // The name is not offered as a help topic either, though parseCommandLine accepts '__complete'
    // as a command.
    EXPECT_FALSE(parseCommandName("__complete"));
}

TEST(CommandLineTest, ReadsTheHideCommands) {
    auto with = [](Command command, std::vector<ServerTarget> targets) {
        CommandLine line = make(Command::Hide);
        line.command = command;
        line.targets = std::move(targets);
        return line;
    };
    // The prefix decides the kind and is then dropped from the value, but the typed word keeps it.
    const ServerTarget storedPort = port(5432, "port:5432");
    // Without the prefix '3000' would be a port; 'project:' makes it a project whose name happens
    // to be digits.
    const ServerTarget numbered{ServerTarget::Kind::Project, 0, 0, "3000", "project:3000"};
    // Only the first colon separates the prefix, so the rest, 'a:b', is the name with its own
    // colon intact.
    const ServerTarget colon{ServerTarget::Kind::Project, 0, 0, "a:b", "project:a:b"};
    CommandLine hiddenJson = make(Command::Hidden);
    hiddenJson.json = true;
    const std::vector<ParseCase> cases = {
        {{"hide", "3000"}, with(Command::Hide, {port(3000, "3000")})},
        {{"hide", ":3000", "localhost:3001", "[::1]:3002", "3003/tcp"},
         with(Command::Hide, {port(3000, ":3000"), port(3001, "localhost:3001"),
                              port(3002, "[::1]:3002"), port(3003, "3003/tcp")})},
        {{"hide", "storefront", "5432"},
         with(Command::Hide, {project("storefront"), port(5432, "5432")})},
        // The setting's own forms name a project called like a port.
        {{"hide", "port:5432", "project:3000", "project:a:b"},
         with(Command::Hide, {storedPort, numbered, colon})},
        {{"unhide", "--", "3000", "shop"},
         with(Command::Unhide, {port(3000, "3000"), project("shop")})},
        {{"hidden"}, make(Command::Hidden)},
        {{"hidden", "-j"}, hiddenJson},
        {{"hidden", "--json"}, hiddenJson},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(parseCommandLine(c.args), c.expected);
    }
    // A range is a valid target for list and kill, but here it gets its own message, even when it
    // follows a good target as in 'unhide shop 1-2'. A bad value after 'port:' or 'project:' is
    // reported with the whole word, prefix included.
    const std::vector<std::pair<std::vector<std::string>, std::string>> errors = {
        {{"hide"}, "hide needs a port or project name"},
        {{"unhide"}, "unhide needs a port or project name"},
        {{"hide", "3000-3010"}, "'3000-3010' is a port range; hide and unhide take single ports"},
        {{"unhide", "shop", "1-2"}, "'1-2' is a port range; hide and unhide take single ports"},
        {{"hide", "0"}, "'0' is not a port number (1-65535)"},
        {{"hide", "port:0"}, "'port:0' is not a port number (1-65535) or project name"},
        {{"hide", "port:x"}, "'port:x' is not a port number (1-65535) or project name"},
        {{"hide", "project:"}, "'project:' is not a port number (1-65535) or project name"},
        {{"hide", "example.com:80"}, "'example.com:80' is not a port on this machine"},
        {{"hide", "3000/udp"}, "'3000/udp' is not a TCP port"},
        {{"hide", "--all", "3000"}, "unknown option '--all' for hide"},
        {{"unhide", "-j", "3000"}, "unknown option '-j' for unhide"},
        {{"hidden", "3000"}, "hidden takes no arguments"},
        {{"hidden", "--source", "lsof"}, "unknown option '--source' for hidden"},
    };
    for (const auto& [args, error] : errors) {
        SCOPED_TRACE(testing::PrintToString(args));
        EXPECT_EQ(parseCommandLine(args).error, error);
    }
}

TEST(CommandLineTest, TheHideCommandsHaveHelpsNamingTheirOptions) {
    const std::vector<std::string> options = {"--all",    "-a", "--json",    "-j",        "--force",
                                              "-f",       "-n", "--dry-run", "--timeout", "-t",
                                              "--source", "-h", "--help"};
    for (Command command : {Command::Hide, Command::Unhide, Command::Hidden}) {
        const std::string text = helpText(command);
        EXPECT_EQ(text.rfind(std::string("Usage: berthline ") + commandName(command), 0), 0u)
            << text;
        // The trailing space asks for the complete command name in the list of commands, not
        // merely a longer word that starts with it.
        EXPECT_NE(helpText(std::nullopt).find(std::string("  ") + commandName(command) + " "),
                  std::string::npos);
        // The name a command prints must read back as the same command, since help topics are
        // looked up by name.
        EXPECT_EQ(parseCommandName(commandName(command)), command);
        for (const std::string& option : options) {
            SCOPED_TRACE(std::string(commandName(command)) + " " + option);
            std::vector<std::string> args = {commandName(command), option};
            if (option == "--timeout" || option == "-t" || option == "--source") {
                args.push_back(option == "--source" ? "native" : "1");
            }
            // hidden refuses any argument, so a port here would make each option look refused and
            // hide what the parser really does with it.
            if (command != Command::Hidden) {
                args.push_back("3000");
            }
            const bool taken = parseCommandLine(args).error.empty();
            const bool named = std::regex_search(
                text, std::regex("(^|[ \\[,])" + option + "([ ,\\]]|$)", std::regex::multiline));
            EXPECT_EQ(taken, named) << text;
        }
    }
    EXPECT_EQ(usageHint(Command::Unhide), "Try 'berthline help unhide'.\n");
    EXPECT_EQ(parseCommandLine({"help", "hidden"}).helpTopic, Command::Hidden);
    EXPECT_EQ(parseCommandLine({"hide", "--help"}).helpTopic, Command::Hide);
}

// What `hidden` prints reads back, through unhide's parser, as the same item.
TEST(CommandLineTest, HiddenPrintsEachItemAsAnArgumentThatNamesItAgain) {
    // A name is printed bare when it reads back as itself, and gets 'project:' when it would be
    // taken for something else: '3000' for a port, '3000-3010' for a range, '-x' for an option.
    // The prefix is added even to a name that already starts with it, so 'project:x' becomes
    // 'project:project:x', and removing one prefix gives the name back.
    const std::vector<std::pair<HiddenServer, std::string>> cases = {
        {HiddenServer::onPort(5432), "5432"},
        {HiddenServer::ofProject("storefront"), "storefront"},
        {HiddenServer::ofProject("my shop"), "my shop"},
        {HiddenServer::ofProject("3000"), "project:3000"},
        {HiddenServer::ofProject("3000-3010"), "project:3000-3010"},
        {HiddenServer::ofProject("-x"), "project:-x"},
        {HiddenServer::ofProject("a:b"), "project:a:b"},
        {HiddenServer::ofProject("port:1"), "project:port:1"},
        {HiddenServer::ofProject("project:x"), "project:project:x"},
        {HiddenServer::ofProject("."), "project:."},
        {HiddenServer::ofProject("[x]"), "project:[x]"},
    };
    for (const auto& [item, printed] : cases) {
        SCOPED_TRACE(item.text());
        EXPECT_EQ(hiddenArgument(item), printed);
        // The hide commands' own parser is used, because the 'project:' forms belong to it.
        const TargetParse parsed = parseHiddenTarget(printed);
        ASSERT_TRUE(parsed.target) << parsed.error;
        const bool isPort = parsed.target->kind == ServerTarget::Kind::Port;
        // The item is rebuilt from the parsed kind and value and compared with the one printed, so
        // a name that came back as a port would fail even if the digits were the same.
        EXPECT_EQ(isPort ? HiddenServer::onPort(parsed.target->low)
                         : HiddenServer::ofProject(parsed.target->name),
                  item);
    }
}

} // namespace
