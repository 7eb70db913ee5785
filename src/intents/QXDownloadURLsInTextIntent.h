/*
 * Declares the types of one custom intent that takes a free text instead of a list of links: the
 * intent with its parameters, the response with its codes, and the handling base that joins the
 * two. A handling object receives the filled intent and answers with a response.
 */
#pragma once

#include "intents/QXPostprocessing.h"

#include <Intents/INCustomIntent.h>
#include <Intents/INFile.h>

#include <memory>
#include <optional>
#include <string>

// Each number is written out, so reordering the lines or adding a code does not shift the rest.
enum class QXDownloadURLsInTextIntentResponseCode : int {
    unspecified = 0,
    ready = 1,
    continueInApp = 2,
    inProgress = 3,
    success = 4,
    failure = 5,
    failureRequiringAppLaunch = 6,
};

class QXDownloadURLsInTextIntentResponse
    : public INCustomIntentResponse<QXDownloadURLsInTextIntentResponse,
                                    QXDownloadURLsInTextIntentResponseCode> {
public:
    using INCustomIntentResponse::INCustomIntentResponse;
};

// Declared ahead because the handling class needs the intent's name, while the intent in turn
// names the handling class in its base.
class QXDownloadURLsInTextIntent;
class QXDownloadURLsInTextIntentHandling
    : public INCustomIntentHandling<QXDownloadURLsInTextIntent, QXDownloadURLsInTextIntentResponse> {};

// The intent that downloads every link found in a text, with a postprocessing choice and
// a destination folder.
class QXDownloadURLsInTextIntent
    : public INCustomIntent<QXDownloadURLsInTextIntent, QXDownloadURLsInTextIntentHandling> {
public:
    static constexpr const char* intentClassName = "QXDownloadURLsInTextIntent";
    using INCustomIntent::INCustomIntent;

    std::optional<std::string> text() const;
    void setText(const std::optional<std::string>& text);
    QXPostprocessing postprocessing() const;
    void setPostprocessing(QXPostprocessing postprocessing);
    std::shared_ptr<INFile> destination() const;
    void setDestination(const std::shared_ptr<INFile>& destination);

protected:
    std::string parameterDescription(const std::string& key, const PropertyListValue& value) const override;
};
