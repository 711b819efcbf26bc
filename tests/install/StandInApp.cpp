// Stands in for the installed application in relaunch tests. It appends one
// line to the file named by BERTHLINE_STAND_IN_LOG:
//   <executable as the kernel sees it>\t<working directory>\t<old pid alive: 0|1>
// where the old pid comes from BERTHLINE_STAND_IN_OLD_PID, then stays alive for
// BERTHLINE_STAND_IN_SECONDS (default 4) and exits by itself.

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::string readLink(const char* path) {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink(path, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

} // namespace

int main() {
    const char* log = std::getenv("BERTHLINE_STAND_IN_LOG");
    const char* oldPid = std::getenv("BERTHLINE_STAND_IN_OLD_PID");
    const char* seconds = std::getenv("BERTHLINE_STAND_IN_SECONDS");

    bool oldAlive = false;
    if (oldPid && std::atol(oldPid) > 0) {
        struct stat info {};
        std::string exe = "/proc/" + std::to_string(std::atol(oldPid)) + "/exe";
        oldAlive = ::stat(exe.c_str(), &info) == 0;
    }
    if (log) {
        char cwd[PATH_MAX] = {};
        if (!::getcwd(cwd, sizeof cwd)) {
            cwd[0] = '\0';
        }
        std::ofstream out(log, std::ios::app);
        out << readLink("/proc/self/exe") << '\t' << cwd << '\t' << (oldAlive ? 1 : 0) << '\n';
    }
    double lifetime = seconds ? std::atof(seconds) : 4.0;
    std::this_thread::sleep_for(std::chrono::duration<double>(lifetime));
    return 0;
}
