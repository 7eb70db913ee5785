#pragma once

#include <Foundation/URL.h>
#include <SornelUI/SRReportSendingViewController.h>
#include <TavroCore/QXError.h>

#include <optional>

// The support dialog's pane that reports a link that could not be downloaded, with the
// error the download ended in.
class QXURLReportingController final : public SRReportSendingViewController {
public:
    const std::optional<URL>& url() const { return _url; }
    void setURL(std::optional<URL> url) { _url = std::move(url); }
    const std::optional<QXError>& error() const { return _error; }
    void setError(std::optional<QXError> error) { _error = std::move(error); }

private:
    std::optional<URL> _url;
    std::optional<QXError> _error;
};
