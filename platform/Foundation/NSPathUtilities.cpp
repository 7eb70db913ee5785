/*
 * Finds the user's name in the password database, and leaves the home folder to platform::Paths.
 */
#include <Foundation/NSPathUtilities.h>

#include <Foundation/Paths.h>

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

std::string NSUserName() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return found->pw_name;
    // Without a password entry $USER serves, then the numeric user ID.
    if (const char* user = std::getenv("USER"))
        return user;
    return std::to_string(getuid());
}

std::string NSHomeDirectory() { return platform::Paths::homeDirectory(); }
