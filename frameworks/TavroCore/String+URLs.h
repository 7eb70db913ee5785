#pragma once

#include <Foundation/URL.h>

#include <string>
#include <string_view>
#include <vector>

// Every link the link detector finds in a text, in order, duplicates included. E-mail
// addresses come as "mailto:" links.
std::vector<URL> allURLs(std::string_view text);
