/*
 * Creates a local account under a random name, reads its ids and home back from the password
 * database, and removes it again on destruction. The name is stored only after that lookup has
 * succeeded, so made() and the destructor go by it alone, and a failed step leaves a reason
 * instead. runAs() needs made() to be true first: until then the ids are 0, which is root.
 */
#include "support/ThrowawayUser.h"

#include "support/TestProcesses.h"

#include <pwd.h>
#include <random>
#include <unistd.h>

namespace berthline::test {

ThrowawayUser::ThrowawayUser() {
    if (::geteuid() != 0) {
        _why = "making a throwaway user needs root";
        return;
    }
    std::random_device random;
    std::string name = "blt";
    for (int i = 0; i < 8; ++i) {
        name += static_cast<char>('a' + random() % 26);
    }
    if (!runQuietly({"/usr/sbin/useradd", "--create-home", "--shell", "/usr/sbin/nologin",
                     "--user-group", name})) {
        _why = "useradd failed";
        return;
    }
    const struct passwd* entry = ::getpwnam(name.c_str());
    if (!entry) {
        // The account exists by now but _name is still empty, so the destructor would leave it
        // behind.
        runQuietly({"/usr/sbin/userdel", "--remove", name});
        _why = "the new user cannot be looked up";
        return;
    }
    _name = name;
    _home = entry->pw_dir;
    _uid = entry->pw_uid;
    _gid = entry->pw_gid;
}

ThrowawayUser::~ThrowawayUser() {
    if (made()) {
        // The tests stop the processes they started as this user themselves.
        runQuietly({"/usr/sbin/userdel", "--force", "--remove", _name});
    }
}

std::vector<std::string> ThrowawayUser::runAs(const std::vector<std::string>& environment) const {
    std::vector<std::string> words = {"/usr/bin/setpriv",
                                      "--reuid=" + std::to_string(_uid),
                                      "--regid=" + std::to_string(_gid),
                                      "--clear-groups",
                                      "--",
                                      "/usr/bin/env",
                                      "-i"};
    // env reads NAME=value words up to the first one without "=", the command the caller appends.
    words.insert(words.end(), environment.begin(), environment.end());
    return words;
}

} // namespace berthline::test
