#pragma once

#include <Foundation/URL.h>

#include <optional>

// Told how the extraction web view's main frame loads, on the main thread: each commit,
// the end of each load (a failed one too), and the progress in between.
class WebViewProviderDelegate {
public:
    virtual ~WebViewProviderDelegate() = default;
    virtual void webViewDidCommitMainFrameLoad(const std::optional<URL>& url,
                                               const std::optional<URL>& previousURL) = 0;
    virtual void webViewDidFinishMainFrameLoad() = 0;
    virtual void updateLoadProgress(double progress) = 0;
};
