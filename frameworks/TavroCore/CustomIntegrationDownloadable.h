#pragma once

#include <string>

// A download made by one of the user's custom integrations rather than by a downloader
// class of the engine.
class CustomIntegrationDownloadable {
public:
    virtual ~CustomIntegrationDownloadable() = default;
    // The name of the integration that made the download, as the user gave it.
    virtual std::string integrationName() const = 0;
};
