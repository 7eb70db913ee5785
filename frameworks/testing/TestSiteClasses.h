#pragma once

#include <TavroCore/QXDownloader.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace frameworks::testing {

// A site module as the engine's own would add one: a downloader class for the links of
// one host that is not exempt from the extraction browser's supported-site warning.
QXDownloaderClass registerSiteDownloaderClass(const std::string& name, const std::string& host);

// What registered extensions were handed, one line a call: "<name> <URL>".
class ExtensionCalls {
public:
    void record(std::string line);
    std::vector<std::string> lines() const;

private:
    mutable std::mutex _mutex;
    std::vector<std::string> _lines;
};

// Two extensions of the User-Guided Extraction: a downloader class and a content
// extractor, in that order of the engine's lists, each matching its own expression. Each
// records its calls and hands the window one direct download of the URL it saw.
void registerExtensions(const std::shared_ptr<ExtensionCalls>& calls, const std::string& downloaderPattern,
                        const std::string& extractorPattern);

} // namespace frameworks::testing
