#include "cli/HelpText.h"

namespace berthline {

namespace {

constexpr char kProgramHelp[] =
    "Usage: berthline [COMMAND] [OPTIONS]\n"
    "\n"
    "Berthline sits in the system tray and lists the development servers\n"
    "running on this machine. Without a command it starts the tray program.\n"
    "\n"
    "Commands:\n"
    "  list          print the servers the panel would show\n"
    "  kill PORT...  stop the server on each port\n"
    "  open PORT     open http://localhost:PORT in the browser\n"
    "  help COMMAND  print a command's usage\n"
    "\n"
    "Options:\n"
    "  --version     print the version and exit\n"
    "  --help        print this help and exit\n"
    "\n"
    "Exit status: 0 on success, 1 when nothing was found or a port failed,\n"
    "2 on a usage error, 3 when the scan failed.\n";

constexpr char kListHelp[] =
    "Usage: berthline list [--all] [--json] [--source lsof|native]\n"
    "\n"
    "Prints the development servers the panel would show, one per line: port,\n"
    "project, branch, uptime, process id and address. A header line comes\n"
    "first when standard output is a terminal; colour is used only on a\n"
    "terminal, and never when NO_COLOR is set.\n"
    "\n"
    "  --all                 also print the listening processes the panel leaves\n"
    "                        out (outside any project, or on a port outside\n"
    "                        1024-49151), with the reason\n"
    "  --json                print one JSON document instead (see the README)\n"
    "  --source lsof|native  how to read the sockets (default: the scanSource\n"
    "                        setting)\n"
    "\n"
    "Exit status: 0 when at least one server is listed, 1 when none, 2 on a\n"
    "usage error, 3 when the scan failed.\n";

constexpr char kKillHelp[] =
    "Usage: berthline kill [--force] [--timeout SECONDS] [--source lsof|native] PORT...\n"
    "\n"
    "Stops the server listed on each port as the panel's Kill does: sends\n"
    "SIGTERM to the process the scan found listening there, then waits for the\n"
    "port to close. A process is signalled only while it is still the one the\n"
    "scan listed (same process id and start time, still listening on the port).\n"
    "\n"
    "  --force               send SIGKILL to a server still listening after the wait\n"
    "  --timeout SECONDS     how long to wait for each port to close (default 3)\n"
    "  --source lsof|native  how to read the sockets (default: the scanSource\n"
    "                        setting)\n"
    "\n"
    "Exit status: 0 when every port's server stopped, 1 when any port had no\n"
    "listed server or is still listening, 2 on a usage error, 3 when the scan\n"
    "failed.\n";

constexpr char kOpenHelp[] =
    "Usage: berthline open [--verbose] [--source lsof|native] PORT\n"
    "\n"
    "Opens http://localhost:PORT in the browser, as the panel's Open does:\n"
    "through $BROWSER when it is set, else xdg-open. Fails when nothing\n"
    "listens on the port. What the browser or xdg-open writes is not shown\n"
    "unless --verbose is given.\n"
    "\n"
    "  --verbose             show what the browser or xdg-open writes\n"
    "  --source lsof|native  how to read the sockets (default: the scanSource\n"
    "                        setting)\n"
    "\n"
    "Exit status: 0 when the browser was started, 1 when nothing listens on the\n"
    "port or no browser could be started, 2 on a usage error, 3 when the scan\n"
    "failed.\n";

constexpr char kHelpHelp[] = "Usage: berthline help [COMMAND]\n"
                             "\n"
                             "Prints the usage of COMMAND (list, kill, open), or of the\n"
                             "whole program.\n";

} // namespace

std::string helpText(std::optional<Command> topic) {
    switch (topic.value_or(Command::Tray)) {
    case Command::List:
        return kListHelp;
    case Command::Kill:
        return kKillHelp;
    case Command::Open:
        return kOpenHelp;
    case Command::Help:
        return kHelpHelp;
    default:
        return kProgramHelp;
    }
}

std::string usageHint(Command command) {
    const char* name = commandName(command);
    return *name ? std::string("Try 'berthline help ") + name + "'.\n"
                 : std::string("Try 'berthline --help'.\n");
}

} // namespace berthline
