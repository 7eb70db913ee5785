#pragma once

#include <Foundation/URL.h>

#include <optional>
#include <string>
#include <vector>

// One quality a download can be fetched in.
struct QXVideoQuality {
    std::string format;             // "mp4", "webm", … or the file's extension
    std::optional<int> width;
    std::optional<int> height;
    std::optional<int> bitRate;     // kbit/s
    std::optional<URL> url;
    bool isLive = false;            // a live recording rather than a file of fixed length

    friend bool operator==(const QXVideoQuality&, const QXVideoQuality&) = default;
};

// The qualities offered for one link.
struct QXDownloadQualities {
    std::vector<QXVideoQuality> videoQualities;
    std::vector<QXVideoQuality> subtitleQualities;

    static const QXDownloadQualities& empty() {
        static const QXDownloadQualities none;
        return none;
    }
    bool isEmpty() const { return videoQualities.empty() && subtitleQualities.empty(); }
    friend bool operator==(const QXDownloadQualities&, const QXDownloadQualities&) = default;
};
