/*
 * Declares the types of the custom intent that takes its links as a ready list: the intent, its
 * response with the codes, and the handling base. The list is optional, so an intent without links
 * can be told from one with an empty list.
 */
#pragma once

#include "intents/QXPostprocessing.h"

#include <Foundation/URL.h>
#include <Intents/INCustomIntent.h>
#include <Intents/INFile.h>

#include <memory>
#include <optional>
#include <vector>

// The explicit values keep each code's number fixed when lines are added or moved.
enum class QXDownloadURLsIntentResponseCode : int {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};

class QXDownloadURLsIntentResponse
    : public INCustomIntentResponse<QXDownloadURLsIntentResponse, QXDownloadURLsIntentResponseCode> {
public:
    using INCustomIntentResponse::INCustomIntentResponse;
};

// The handling class and the intent refer to each other, so this name must be known before either
// is defined.
class QXDownloadURLsIntent;
class QXDownloadURLsIntentHandling
    : public INCustomIntentHandling<QXDownloadURLsIntent, QXDownloadURLsIntentResponse> {};

// The intent that downloads a list of links, with a postprocessing choice and a
// destination folder.
class QXDownloadURLsIntent : public INCustomIntent<QXDownloadURLsIntent, QXDownloadURLsIntentHandling> {
public:
    static constexpr const char* intentClassName = "QXDownloadURLsIntent";
    using INCustomIntent::INCustomIntent;

    std::optional<std::vector<URL>> urls() const;
    void setUrls(const std::optional<std::vector<URL>>& urls);
    QXPostprocessing postprocessing() const;
    void setPostprocessing(QXPostprocessing postprocessing);
    std::shared_ptr<INFile> destination() const;
    void setDestination(const std::shared_ptr<INFile>& destination);

protected:
    std::string parameterDescription(const std::string& key, const PropertyListValue& value) const override;
};
