#pragma once

#include <Foundation/URL.h>

#include <string>
#include <vector>

// A link as it may be written to the log: the values of its "cookies" query items,
// which the browser extension fills with the user's session, read "<redacted>".
std::string redactedDescription(const URL& url);
// "[link, link, …]", each redacted.
std::string redactedDescription(const std::vector<URL>& urls);
