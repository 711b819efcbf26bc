#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace berthline::test {

// A local user made for one test (useradd, with a home folder) and removed
// with its home when the object goes. Only root can make one; otherwise, or
// when useradd fails, `made()` is false and `why()` says why.
class ThrowawayUser {
public:
    ThrowawayUser();
    ~ThrowawayUser();
    ThrowawayUser(const ThrowawayUser&) = delete;
    ThrowawayUser& operator=(const ThrowawayUser&) = delete;

    bool made() const { return !_name.empty(); }
    const std::string& why() const { return _why; }
    const std::string& name() const { return _name; }
    const std::string& home() const { return _home; }
    uid_t uid() const { return _uid; }
    gid_t gid() const { return _gid; }

    // The words that run a command as this user, with `environment`
    // ("NAME=value") as its only environment: prepend them to its argv.
    std::vector<std::string> runAs(const std::vector<std::string>& environment) const;

private:
    std::string _name;
    std::string _home;
    std::string _why;
    uid_t _uid = 0;
    gid_t _gid = 0;
};

} // namespace berthline::test
