#pragma once

#include <string>

// The login name of the user who runs the process.
std::string NSUserName();
// The user's home folder.
std::string NSHomeDirectory();
