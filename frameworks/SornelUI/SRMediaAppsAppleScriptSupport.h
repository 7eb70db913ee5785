#pragma once

#include <Foundation/URL.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Hands media files to the system's music and TV library. This system has no such
// library: each request is recorded and logged, and answers false.
class SRMediaAppsAppleScriptSupport {
public:
    // How the library files an item.
    enum class VideoKind : int {
        movie = 0,
        homeVideo = 1,
        musicVideo = 2,
        tvShow = 3,
        podcast = 4,
        music = 5
    };

    struct Request {
        URL fileURL;
        VideoKind kind;
        std::string playlist;
        std::string name;
        std::string genre;
        std::optional<std::string> showName;
        friend bool operator==(const Request&, const Request&) = default;
    };

    // Whether the library took the file.
    static bool addFile(const URL& fileURL, VideoKind kind, const std::string& playlist,
                        const std::string& name, const std::string& genre,
                        const std::optional<std::string>& showName);

    // Every request made in this process, oldest first.
    static std::vector<Request> requests();

private:
    static std::mutex _mutex;
    static std::vector<Request> _requests;
};
