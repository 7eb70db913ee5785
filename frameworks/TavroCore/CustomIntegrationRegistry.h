#pragma once

#include <Combine/ObservableObject.h>
#include <Foundation/JSON.h>
#include <Foundation/URL.h>
#include <TavroCore/CustomIntegrationLog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QXDownloader;

// A site rule that the user added: a name and its definition as the file gave it. Views
// that show it follow the changes of its code.
class CustomIntegration : public Combine::ObservableObject {
public:
    using Log = CustomIntegrationLog;

    CustomIntegration(std::string identifier, std::string name, std::string urlRegex, JSON definition);

    std::string identifier;
    std::string name;
    // The pattern of the links the integration takes ("urlRegex" of its definition).
    std::string urlRegex;
    JSON definition;

    // The JavaScript that the integration runs ("code" of its definition).
    const std::string& code() const { return _code; }
    void setCode(std::string code);

private:
    std::string _code;
};

// The user's custom integrations, kept as files in Application Support.
class CustomIntegrationRegistry {
public:
    static const std::shared_ptr<CustomIntegrationRegistry>& shared();

    // The download an installed integration makes for a link; nothing when none matches.
    std::shared_ptr<QXDownloader> downloader(const URL& url) const;

    // Installs the integration of a custom-integration file (a JSON object with a
    // non-empty "name"); nothing when the file cannot be read or is not one.
    std::shared_ptr<CustomIntegration> importIntegration(const URL& from);

    std::vector<std::shared_ptr<CustomIntegration>> integrations() const;
    std::vector<std::shared_ptr<CustomIntegration>> availableIntegrations() const { return integrations(); }
    static std::string integrationsDirectory();

private:
    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<CustomIntegration>> _integrations;
};
