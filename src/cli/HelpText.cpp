/*
 * Turns a command into the usage text or the short hint the user reads. The texts are fixed string
 * constants, and helpText picks one by topic, falling back to the text for the whole program.
 * runCommandLine prints that text for a help request, and prints usageHint below the message of a
 * usage error. Both happen before it sets up logging or settings, so neither depends on a scan or
 * on stored preferences. Defaults, exit statuses and option names are written out by hand here, so
 * a change to a command's behaviour needs the matching change in its text.
 */
#include "cli/HelpText.h"

namespace berthline {

namespace {

// Adjacent literals are joined by the compiler with nothing between them, so each row needs its
// own \n; without it two rows would run together. The exit statuses summarise the constants in
// ExitStatus, where 1 covers both an empty result and a port that failed.
constexpr char kProgramHelp[] =
    "Usage: berthline [COMMAND] [OPTIONS]\n"
    "\n"
    "Berthline sits in the system tray and lists the development servers\n"
    "running on this machine. Without a command it starts the tray program.\n"
    "\n"
    "Commands:\n"
    "  list [TARGET...]  print the servers the panel would show (also: ls)\n"
    "  kill TARGET...    stop the servers each TARGET names\n"
    "  open PORT         open http://localhost:PORT in the browser\n"
    "  hide TARGET...    leave a port or project out of the panel and list\n"
    "  unhide TARGET...  show a hidden port or project again\n"
    "  hidden            print what is hidden, one a line\n"
    "  help COMMAND      print a command's usage\n"
    "\n"
    "A TARGET is a port (3000, :3000, localhost:3000, [::1]:3000, 3000/tcp),\n"
    "a port range (3000-3010: every listed server in it) or a project name as\n"
    "list shows it (every listed server of that project).\n"
    "\n"
    "Options:\n"
    "  -v, --version     print the version and exit\n"
    "  -h, --help        print this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when nothing was found or a port failed,\n"
    "2 on a usage error, 3 when the scan failed.\n";

// The reason "hidden" under --all comes from runCommandScan, which moves hidden servers out of the
// entries and into the skipped list. The colour rule repeats the one CommandOutput follows, so the
// two must change together.
constexpr char kListHelp[] =
    "Usage: berthline list [-a] [-j] [--source lsof|native] [TARGET...]\n"
    "\n"
    "Prints the development servers the panel would show, one per line: port,\n"
    "project, framework, branch, uptime, process id and address. A header line\n"
    "comes first when standard output is a terminal; colour is used only on a\n"
    "terminal, and never when NO_COLOR is set. ls is the same command.\n"
    "\n"
    "With TARGETs, only the servers they name: a port (3000, :3000,\n"
    "localhost:3000, 127.0.0.1:3000, [::1]:3000, 3000/tcp), a port range\n"
    "(3000-3010) or a project name (exact, else regardless of case when that\n"
    "names one project). A TARGET that names nothing is reported on standard\n"
    "error.\n"
    "\n"
    "  -a, --all             also print the listening processes the panel leaves\n"
    "                        out (outside any project, on a port outside\n"
    "                        1024-49151, or hidden), with the reason\n"
    "  -j, --json            print one JSON document instead (see the README)\n"
    "  --source lsof|native  how to read the sockets (default: the scanSource\n"
    "                        setting)\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when at least one server is shown, 1 when none, 2 on a\n"
    "usage error, 3 when the scan failed.\n";

// The default of 3 seconds is plain text, not built from kDefaultKillTimeoutSeconds; changing that
// constant leaves this row stale. Hidden servers can't be signalled because runCommandScan takes
// them out of the entries.
constexpr char kKillHelp[] =
    "Usage: berthline kill [-f] [-n] [-t SECONDS] [--source lsof|native] TARGET...\n"
    "\n"
    "Stops the servers each TARGET names as the panel's Kill does: sends SIGTERM\n"
    "to the process the scan found listening there, then waits for the port to\n"
    "close. A TARGET is a port (3000, :3000, localhost:3000, 127.0.0.1:3000,\n"
    "[::1]:3000, 3000/tcp), a port range (3000-3010: every listed server in it)\n"
    "or a project name as list shows it (every listed server of that project).\n"
    "A process is signalled only while it is still the one the scan listed (same\n"
    "process id and start time, still listening on the port); a port held by\n"
    "another user's process is never signalled, nor is a hidden one (see\n"
    "berthline hide).\n"
    "\n"
    "  -f, --force           send SIGKILL to a server still listening after the wait\n"
    "  -t, --timeout SECONDS how long to wait for each port to close (default 3)\n"
    "  -n, --dry-run         print what would be stopped; signal nothing\n"
    "  --source lsof|native  how to read the sockets (default: the scanSource\n"
    "                        setting)\n"
    "  -h, --help            print this help\n"
    "\n"
    "There is no -9 or -KILL: --force sends SIGKILL, and only after SIGTERM.\n"
    "\n"
    "Exit status: 0 when every named server stopped (or, with --dry-run, would\n"
    "be stopped), 1 when a TARGET named no listed server, a port is held by\n"
    "another user or is still listening, 2 on a usage error, 3 when the scan\n"
    "failed.\n";

// --verbose is listed without a short form; in the program's own text -v stands for --version.
// PORT is a single port here, not a TARGET, so neither a range nor a project name is offered.
constexpr char kOpenHelp[] =
    "Usage: berthline open [--verbose] [--source lsof|native] PORT\n"
    "\n"
    "Opens http://localhost:PORT in the browser, as the panel's Open does:\n"
    "through $BROWSER when it is set, else xdg-open. Fails when nothing\n"
    "listens on the port. PORT may also be written :3000, localhost:3000 or\n"
    "3000/tcp. What the browser or xdg-open writes is not shown unless\n"
    "--verbose is given.\n"
    "\n"
    "  --verbose             show what the browser or xdg-open writes\n"
    "  --source lsof|native  how to read the sockets (default: the scanSource\n"
    "                        setting)\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when the browser was started, 1 when nothing listens on the\n"
    "port or no browser could be started, 2 on a usage error, 3 when the scan\n"
    "failed.\n";

// The stored forms matter when a bare word would be read differently: 3000 names a port, while
// project:3000 names a project called 3000. Ranges are refused because a hidden item holds one
// port or one project. Hiding something twice still ends with status 0, as runHideCommand only
// reports it.
constexpr char kHideHelp[] =
    "Usage: berthline hide TARGET...\n"
    "\n"
    "Hides the servers each TARGET names from the panel, the tray's count, Kill\n"
    "all, list and kill, until unhide shows them again (list shows them with\n"
    "the reason \"hidden\" when asked for all). A TARGET is a port (3000, :3000,\n"
    "localhost:3000, [::1]:3000, 3000/tcp), hiding whatever listens on it now or\n"
    "later, or a project name exactly as list shows it, hiding every server of\n"
    "that project. port:3000 and project:NAME name them as the hiddenServers\n"
    "setting keeps them (project:3000 is a project named 3000). A port range is\n"
    "not taken: name each port. Hiding what is already hidden changes nothing.\n"
    "A running tray program follows at its next scan.\n"
    "\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when the setting was written, 1 when it could not be, 2 on\n"
    "a usage error.\n";

// Status 1 has two causes that leave different results. With a TARGET that was not hidden, the
// other removals are still stored; when the setting could not be written, none of them are.
constexpr char kUnhideHelp[] =
    "Usage: berthline unhide TARGET...\n"
    "\n"
    "Shows each hidden port or project again; TARGETs are written as for hide,\n"
    "or as hidden prints them. A TARGET that is not hidden is reported on\n"
    "standard error; the others are still shown again.\n"
    "\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0 when every TARGET was hidden and is shown again, 1 when one\n"
    "was not hidden or the setting could not be written, 2 on a usage error.\n";

// The promise that each line can be handed back to unhide is kept by hiddenArgument, which chooses
// between the bare name and the project:NAME form.
constexpr char kHiddenHelp[] =
    "Usage: berthline hidden [-j]\n"
    "\n"
    "Prints the hidden ports and projects, one a line, each as unhide takes it:\n"
    "a port's number, a project's name (or project:NAME where the bare name\n"
    "would read as something else). Nothing is printed when nothing is hidden.\n"
    "\n"
    "  -j, --json            print one JSON document instead (see the README)\n"
    "  -h, --help            print this help\n"
    "\n"
    "Exit status: 0, or 2 on a usage error.\n";

// Shown when help is itself the topic. The names in parentheses are typed by hand, so a new
// command with its own text must be added here as well as to the program's list and to the switch
// in helpText.
constexpr char kHelpHelp[] = "Usage: berthline help [COMMAND]\n"
                             "\n"
                             "Prints the usage of COMMAND (list, kill, open, hide, unhide,\n"
                             "hidden), or of the whole program.\n";

} // namespace

// Returns a fresh std::string copied from the chosen constant, ending in a newline, so the caller
// prints it as it is.
std::string helpText(std::optional<Command> topic) {
    // No topic is treated as Tray, which has no case of its own and so reaches the program's text.
    // Thus `berthline --help` and a missing topic need no separate branch.
    switch (topic.value_or(Command::Tray)) {
    case Command::List:
        return kListHelp;
    case Command::Kill:
        return kKillHelp;
    case Command::Open:
        return kOpenHelp;
    case Command::Hide:
        return kHideHelp;
    case Command::Unhide:
        return kUnhideHelp;
    case Command::Hidden:
        return kHiddenHelp;
    case Command::Help:
        return kHelpHelp;
    default:
        // Also serves Version and Complete, which have no text of their own. A command added to
        // the enum without a case lands here silently, since the default keeps the compiler from
        // warning about it.
        return kProgramHelp;
    }
}

// Points to the most specific help there is. An error in `kill` gives "Try 'berthline help
// kill'.", while one with no named command to point to gives the --help form.
std::string usageHint(Command command) {
    // Complete is left out of the help, so its name is blanked to get the general hint instead of
    // advertising it.
    const char* name = command == Command::Complete ? "" : commandName(command);
    // Tests the first character, so commandName must return a valid string, never null; an empty
    // one selects the general hint.
    return *name ? std::string("Try 'berthline help ") + name + "'.\n"
                 : std::string("Try 'berthline --help'.\n");
}

} // namespace berthline
