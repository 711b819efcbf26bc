/*
 * Turns the program's arguments into a CommandLine value, without printing or acting on anything.
 * parseCommandLine looks at the first argument: an option there, or no argument at all, goes to
 * firstOptionCommandLine, and anything else must be a command name. It then applies the options
 * one by one through applyOption while setting the plain words aside, and at the end checks those
 * words by the command's own rules. Words that name servers go through parseServerTarget or
 * parseHiddenTarget. A mistake comes back as text in the error field, and the first one found ends
 * the parse.
 */
#include "cli/CommandLine.h"

#include "enrichment/HiddenServers.h"
#include "scanning/TextParsing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

namespace berthline {

namespace {

// Used in both directions, by commandName and parseCommandName. Tray, Version and Complete are
// left out, so typing a word can't select them through this table.
constexpr std::array<std::pair<Command, const char*>, 7> kCommandNames = {
    {{Command::List, "list"},
     {Command::Kill, "kill"},
     {Command::Open, "open"},
     {Command::Hide, "hide"},
     {Command::Unhide, "unhide"},
     {Command::Hidden, "hidden"},
     {Command::Help, "help"}}};

// The completion's listing: not a command users type, so not in the help.
constexpr std::string_view kCompleteCommand = "__complete";

// Longest wait `kill` accepts, in seconds: an hour is already far past any
// server's shut-down.
constexpr double kLongestTimeoutSeconds = 3600.0;

// Every option, with its short letter (0: none) and whether it takes a value.
struct KnownOption {
    std::string_view name;
    char letter;
    bool value;
};
// A new option needs a row here, a place in takes() for its commands and a branch in applyOption.
constexpr std::array<KnownOption, 8> kOptions = {{
    {"--help", 'h', false},
    {"--source", 0, true},
    {"--all", 'a', false},
    {"--json", 'j', false},
    {"--force", 'f', false},
    {"--timeout", 't', true},
    {"--dry-run", 'n', false},
    {"--verbose", 0, false},
}};

// Which options each command takes.
bool takes(Command command, std::string_view option) {
    if (option == "--help") {
        return true;
    }
    switch (command) {
    case Command::List:
        return option == "--source" || option == "--all" || option == "--json";
    case Command::Kill:
        return option == "--source" || option == "--force" || option == "--timeout" ||
               option == "--dry-run";
    case Command::Open:
        return option == "--source" || option == "--verbose";
    case Command::Complete:
        return option == "--source";
    case Command::Hidden:
        return option == "--json";
    // Hide, Unhide and Help end up here: they accept --help, handled above, and nothing else.
    default:
        return false;
    }
}

// Only the full name matches, so "--time" does not find --timeout. The result points into the
// constant table and stays valid for the whole run.
const KnownOption* optionNamed(std::string_view name) {
    for (const KnownOption& known : kOptions) {
        if (known.name == name) {
            return &known;
        }
    }
    return nullptr;
}

// The option of `command` whose short letter is `letter`.
const KnownOption* optionLettered(Command command, char letter) {
    for (const KnownOption& known : kOptions) {
        // The test against 0 keeps a zero character from matching the options that have no short
        // letter. The command matters too: -t is found for kill but not for list.
        if (known.letter != 0 && known.letter == letter && takes(command, known.name)) {
            return &known;
        }
    }
    return nullptr;
}

// Empty text is not a number, which callers rely on when they test the piece before or after a
// dash. The cast is needed because isdigit is undefined for negative char values.
bool allDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// Accepts plain decimals such as "2.5". In fixed format "1e3" stops at the e, so the check that
// the whole text was read refuses it. from_chars also reads "inf" and "nan", hence the isfinite
// test.
std::optional<double> parseSeconds(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    auto [rest, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (text.empty() || error != std::errc() || rest != end || !std::isfinite(value) || value < 0 ||
        value > kLongestTimeoutSeconds) {
        return std::nullopt;
    }
    return value;
}

// A result is in the range 1 to 65535; port 0 is refused because no server can be reached on it.
std::optional<std::uint16_t> parsePortDigits(std::string_view text) {
    if (!allDigits(text)) {
        return std::nullopt;
    }
    auto port = parseUInt16(text);
    if (!port || *port == 0) {
        return std::nullopt;
    }
    return port;
}

// The host parts that name this machine's listeners as `ss` and `lsof` print
// them: the loopback names, and the wildcard addresses a server binds to.
bool isLocalHost(std::string_view host) {
    // The empty host lets ":3000" through. IPv6 addresses are listed with their brackets because
    // the caller cuts at the last colon, which leaves "[::1]" from "[::1]:3000".
    for (std::string_view local : {"", "localhost", "127.0.0.1", "[::1]", "0.0.0.0", "[::]", "*"}) {
        if (host == local) {
            return true;
        }
    }
    return false;
}

// A word like -9 or -KILL: the signal option of kill(1), which this kill
// does not have.
bool looksLikeSignal(std::string_view word) {
    // A second dash marks a long option. Only capitals or digits count, so lower-case groups such
    // as -fn are not mistaken for a signal.
    if (word.size() < 2 || word[0] != '-' || word[1] == '-') {
        return false;
    }
    const std::string_view rest = word.substr(1);
    return allDigits(rest) || std::all_of(rest.begin(), rest.end(), [](char c) {
               return std::isupper(static_cast<unsigned char>(c)) != 0;
           });
}

// The line is kept along with the error, so the command and whatever was parsed before the mistake
// are still filled in. Callers must look at the error before using the rest.
CommandLine usageError(CommandLine line, std::string message) {
    line.error = std::move(message);
    return line;
}

// An option given without a command: what the user may have meant.
std::string unknownFirstOption(const std::string& option) {
    std::string message = "unknown option '" + option + "'";
    const std::string_view bare = std::string_view(option).substr(option.find_first_not_of('-'));
    if (parseCommandName(bare)) {
        return message + " (the command is 'berthline " + commandName(*parseCommandName(bare)) +
               "')";
    }
    if (option == "-V") {
        return message + " (the version is --version)";
    }
    const KnownOption* known = optionNamed(option);
    // Only list and kill are looked at, list first: "--source", which both take, is explained as
    // an option of list, and "-t" as one of kill. "--verbose" belongs to open and gets the plain
    // message.
    for (Command command : {Command::List, Command::Kill}) {
        const bool letter =
            option.size() == 2 && option[0] == '-' && optionLettered(command, option[1]) != nullptr;
        if (letter ||
            (known != nullptr && known->name != "--help" && takes(command, known->name))) {
            return message + " (an option of 'berthline " + commandName(command) + "')";
        }
    }
    return message;
}

// Without a command: nothing starts the tray program; --help and --version
// answer, alone (or --help with the command it is about).
CommandLine firstOptionCommandLine(const std::vector<std::string>& args) {
    CommandLine line;
    if (args.empty()) {
        return line;
    }
    const std::string& first = args.front();
    if (first == "--version" || first == "-v") {
        line.command = Command::Version;
        if (args.size() > 1) {
            return usageError(line, "unexpected argument '" + args[1] + "'");
        }
        return line;
    }
    if (first == "--help" || first == "-h") {
        line.command = Command::Help;
        if (args.size() > 1) {
            line.helpTopic = parseCommandName(args[1]);
            // The index below picks the word to complain about: in "--help kill now" the topic is
            // known, so it is args[2], "now"; in "--help foo" it is args[1], "foo".
            if (!line.helpTopic || args.size() > 2) {
                return usageError(line,
                                  "unexpected argument '" + args[line.helpTopic ? 2 : 1] + "'");
            }
        }
        return line;
    }
    return usageError(line, unknownFirstOption(first));
}

// Sets one option of `line`; the usage error's text, if any.
std::string applyOption(CommandLine& line, const KnownOption& known, const std::string& value) {
    // An empty result means the option was accepted. A repeated option overwrites the earlier one,
    // so "--timeout 2 --timeout 5" waits 5 seconds. --help has no branch because the parser
    // handles it before calling this.
    if (known.name == "--source") {
        line.source = parseScanSourceName(value);
        if (!line.source) {
            return "unknown source '" + value + "' (lsof or native)";
        }
    } else if (known.name == "--timeout") {
        auto seconds = parseSeconds(value);
        if (!seconds) {
            return "'" + value + "' is not a number of seconds (0 to 3600)";
        }
        line.timeoutSeconds = *seconds;
    } else if (known.name == "--all") {
        line.all = true;
    } else if (known.name == "--json") {
        line.json = true;
    } else if (known.name == "--force") {
        line.force = true;
    } else if (known.name == "--verbose") {
        line.verbose = true;
    } else if (known.name == "--dry-run") {
        line.dryRun = true;
    }
    return {};
}

std::string unknownOption(Command command, const std::string& option) {
    std::string message = "unknown option '" + option + "' for " + commandName(command);
    // People used to kill(1) may type -9, -KILL or --signal, so these get an explanation on top of
    // the plain refusal.
    if (command == Command::Kill && (looksLikeSignal(option) || option == "--signal")) {
        message += " (kill sends SIGTERM; --force adds SIGKILL for a server that outlives it)";
    }
    return message;
}

} // namespace

// The text comes from string literals, so the pointer never dangles and data() is null-terminated.
// Commands without a name, such as Tray and Version, give an empty string rather than a null
// pointer.
const char* commandName(Command command) {
    if (command == Command::Complete) {
        return kCompleteCommand.data();
    }
    for (const auto& [known, name] : kCommandNames) {
        if (known == command) {
            return name;
        }
    }
    return "";
}

std::optional<Command> parseCommandName(std::string_view word) {
    // An alias kept out of the table, so that commandName still answers "list" for it.
    if (word == "ls") {
        return Command::List;
    }
    for (const auto& [command, name] : kCommandNames) {
        if (word == name) {
            return command;
        }
    }
    return std::nullopt;
}

// Tries the forms from the most specific to the loosest, and a project name is what remains. A
// word that has the shape of a port but a bad number is an error, not a project. The result holds
// either a target or an error text; the target keeps the word as typed.
TargetParse parseServerTarget(std::string_view word) {
    const std::string typed(word);
    auto fail = [&](const char* why) {
        return TargetParse{std::nullopt, "'" + typed + "' " + why};
    };
    auto port = [&](std::uint16_t number) {
        return TargetParse{ServerTarget{ServerTarget::Kind::Port, number, number, {}, typed}, {}};
    };
    constexpr const char* kNotAPort = "is not a port number (1-65535)";
    constexpr const char* kNotTcp = "is not a TCP port";

    std::string_view text = word;
    // The address as `list` prints it: http://localhost:3000, with or
    // without a path after it.
    bool address = false;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (text.starts_with(scheme)) {
            text.remove_prefix(scheme.size());
            text = text.substr(0, text.find('/'));
            address = true;
        }
    }
    if (!address) {
        // lsof's tcp:3000 and fuser's 3000/tcp.
        if (text.starts_with("udp:") || text.ends_with("/udp")) {
            return fail(kNotTcp);
        }
        if (text.starts_with("tcp:")) {
            text.remove_prefix(4);
        } else if (text.ends_with("/tcp")) {
            text.remove_suffix(4);
        }
    }
    // The last colon is the one before the port, even after a bracketed IPv6 address. Both ways
    // out of this block return, so a word with a colon never becomes a project name.
    if (const size_t colon = text.rfind(':'); colon != text.npos) {
        if (!isLocalHost(text.substr(0, colon))) {
            return fail("is not a port on this machine");
        }
        const auto number = parsePortDigits(text.substr(colon + 1));
        return number ? port(*number) : fail(kNotAPort);
    }
    // "99999" fails here with the port message instead of being looked up as a project.
    if (allDigits(text)) {
        const auto number = parsePortDigits(text);
        return number ? port(*number) : fail(kNotAPort);
    }
    if (address || text.size() != word.size()) {
        return fail(kNotAPort);
    }
    // "3000-3005" is a range because both sides of the first dash are digits, while "my-app" goes
    // on to be a project name. Equal ends are allowed; "3005-3000" is refused.
    if (const size_t dash = text.find('-');
        dash != text.npos && allDigits(text.substr(0, dash)) && allDigits(text.substr(dash + 1))) {
        const auto low = parsePortDigits(text.substr(0, dash));
        const auto high = parsePortDigits(text.substr(dash + 1));
        if (!low || !high || *low > *high) {
            return fail("is not a port range (FIRST-LAST, from 1 to 65535)");
        }
        return TargetParse{ServerTarget{ServerTarget::Kind::Range, *low, *high, {}, typed}, {}};
    }
    // Catches a signed number such as "+80", which would otherwise pass as a project name.
    if (text.size() > 1 && (text.front() == '+' || text.front() == '-') &&
        allDigits(text.substr(1))) {
        return fail(kNotAPort);
    }
    // A project's name is its folder's name.
    if (text.empty() || text == "." || text == ".." || text.find_first_of("/:[]") != text.npos) {
        return fail("is not a port, port range or project name");
    }
    return TargetParse{ServerTarget{ServerTarget::Kind::Project, 0, 0, typed, typed}, {}};
}

TargetParse parseHiddenTarget(std::string_view word) {
    // The setting's own forms, which also name a project whose name reads
    // as a port ("project:3000") or holds a colon.
    if (word.starts_with("port:") || word.starts_with("project:")) {
        const auto item = HiddenServer::parse(word);
        if (!item) {
            return TargetParse{std::nullopt, "'" + std::string(word) +
                                                 "' is not a port number (1-65535) or project "
                                                 "name"};
        }
        if (item->kind == HiddenServer::Kind::Port) {
            return TargetParse{
                ServerTarget{
                    ServerTarget::Kind::Port, item->port, item->port, {}, std::string(word)},
                {}};
        }
        return TargetParse{
            ServerTarget{ServerTarget::Kind::Project, 0, 0, item->project, std::string(word)}, {}};
    }
    TargetParse parsed = parseServerTarget(word);
    if (parsed.target && parsed.target->kind == ServerTarget::Kind::Range) {
        // A range would be kept as the ports listed in it today, which is
        // not what it says; each port is named instead.
        return TargetParse{std::nullopt,
                           "'" + std::string(word) +
                               "' is a port range; hide and unhide take single ports"};
    }
    return parsed;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    // The command has to come before its options, so "--force kill 3000" is refused here instead
    // of being parsed as a kill.
    if (args.empty() || args.front().starts_with('-')) {
        return firstOptionCommandLine(args);
    }
    CommandLine line;
    if (args.front() == kCompleteCommand) {
        line.command = Command::Complete;
    } else if (const std::optional<Command> command = parseCommandName(args.front())) {
        line.command = *command;
    } else {
        return usageError(line, "unknown command '" + args.front() + "'");
    }

    // Plain words wait here until all options are read, so "kill 3000 --force" and "kill --force
    // 3000" mean the same. A bad option is therefore reported before a bad target.
    std::vector<std::string> words;
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone dash counts as a word. After "--" so does everything else, which lets "kill --
        // -app" name a project that begins with a dash.
        if (optionsEnded || !arg.starts_with('-') || arg == "-") {
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // The options this word holds: one long option, or a group of short
        // ones whose last may take the rest of the word as its value.
        std::vector<std::pair<const KnownOption*, std::optional<std::string>>> given;
        if (arg.starts_with("--")) {
            std::string option = arg;
            std::optional<std::string> value;
            if (const size_t equals = arg.find('='); equals != arg.npos) {
                // Cuts at the first equals sign. "--timeout=" gives an empty value, which is not
                // the same as none: it is refused as a number instead of taking the next argument.
                option = arg.substr(0, equals);
                value = arg.substr(equals + 1);
            }
            const KnownOption* known = optionNamed(option);
            if (known == nullptr || !takes(line.command, known->name)) {
                return usageError(line, unknownOption(line.command, option));
            }
            if (!known->value && value) {
                return usageError(line, "option '" + option + "' takes no value");
            }
            given.emplace_back(known, value);
        } else {
            // Checked before the letters so that "-KILL" is reported whole and not as an unknown
            // "-K". The short letters in kOptions must stay lower-case, or this test would catch
            // them.
            if (looksLikeSignal(arg)) {
                return usageError(line, unknownOption(line.command, arg));
            }
            for (size_t at = 1; at < arg.size(); ++at) {
                const KnownOption* known = optionLettered(line.command, arg[at]);
                if (known == nullptr) {
                    return usageError(line,
                                      unknownOption(line.command, std::string("-") + arg[at]));
                }
                // "-ft5" is --force followed by --timeout with the value "5". If -t is the last
                // letter it is stored without a value and takes the next argument below.
                if (known->value && at + 1 < arg.size()) {
                    given.emplace_back(known, arg.substr(at + 1));
                    break;
                }
                given.emplace_back(known, std::nullopt);
            }
        }
        for (auto& [known, value] : given) {
            if (known->name == "--help") {
                // The topic must be saved before the command is overwritten. Help wins at once:
                // the arguments after it are not looked at, so mistakes there go unreported.
                line.helpTopic = line.command == Command::Complete ? Command::Tray : line.command;
                line.command = Command::Help;
                return line;
            }
            if (known->value && !value) {
                if (i + 1 >= args.size()) {
                    return usageError(line,
                                      "option '" + std::string(known->name) + "' needs a value");
                }
                // Moving the outer index on keeps the value from being read again as a word. It is
                // taken even when it starts with a dash, so "--timeout -5" is refused as a number,
                // not as an unknown option.
                value = args[++i];
            }
            if (std::string error = applyOption(line, *known, value.value_or("")); !error.empty()) {
                return usageError(line, error);
            }
        }
    }

    // The options are settled by now; what is left is how many words the command takes and what
    // they may be.
    switch (line.command) {
    case Command::Help:
        if (words.size() > 1) {
            return usageError(line, "help takes one command name");
        }
        if (!words.empty()) {
            line.helpTopic = parseCommandName(words.front());
            if (!line.helpTopic) {
                return usageError(line, "unknown command '" + words.front() + "'");
            }
        }
        break;
    case Command::Kill:
    case Command::List:
        // list may go without targets, but kill has to name what it ends.
        if (line.command == Command::Kill && words.empty()) {
            return usageError(line, "kill needs a port, port range or project name");
        }
        for (const std::string& word : words) {
            TargetParse parsed = parseServerTarget(word);
            if (!parsed.target) {
                return usageError(line, parsed.error);
            }
            line.targets.push_back(std::move(*parsed.target));
        }
        break;
    case Command::Hide:
    case Command::Unhide:
        if (words.empty()) {
            return usageError(line, std::string(commandName(line.command)) +
                                        " needs a port or project name");
        }
        for (const std::string& word : words) {
            TargetParse parsed = parseHiddenTarget(word);
            if (!parsed.target) {
                return usageError(line, parsed.error);
            }
            line.targets.push_back(std::move(*parsed.target));
        }
        break;
    case Command::Hidden:
        if (!words.empty()) {
            return usageError(line, "hidden takes no arguments");
        }
        break;
    case Command::Open: {
        if (words.empty()) {
            return usageError(line, "open needs a port");
        }
        if (words.size() > 1) {
            return usageError(line, "open takes one port");
        }
        TargetParse parsed = parseServerTarget(words.front());
        // A range or project name parses well but is no single port, so it gets its own message. A
        // word that did not parse at all keeps the parser's text.
        if (parsed.target && parsed.target->kind != ServerTarget::Kind::Port) {
            return usageError(line, "'" + words.front() + "' is not a port number (1-65535)");
        }
        if (!parsed.target) {
            return usageError(line, parsed.error);
        }
        // For a single port low and high are equal, so either is the number. open fills ports, not
        // targets.
        line.ports.push_back(parsed.target->low);
        break;
    }
    case Command::Complete:
        if (!words.empty()) {
            return usageError(line, "__complete takes no arguments");
        }
        break;
    default:
        break;
    }
    return line;
}

} // namespace berthline
