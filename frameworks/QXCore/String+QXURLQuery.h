#pragma once

#include <map>
#include <string>
#include <string_view>

// The items of a URL's query text ("a=1&b=2") by name. Names and values are
// percent-decoded ("+" stays as written); an item without "=" has the empty value; of
// repeated names the first counts.
std::map<std::string, std::string> urlQueryDictionary(std::string_view query);
