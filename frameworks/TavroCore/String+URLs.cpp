#include <TavroCore/String+URLs.h>

#include <Foundation/NSDataDetector.h>

std::vector<URL> allURLs(std::string_view text) {
    static const NSDataDetector detector(NSTextCheckingResult::link);
    std::vector<URL> urls;
    for (auto& match : detector.matches(text))
        if (match.url)
            urls.push_back(*match.url);
    return urls;
}
