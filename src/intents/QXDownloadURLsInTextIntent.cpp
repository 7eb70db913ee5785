/*
 * Implements the intent that takes a text and downloads the links in it. Its values live in the
 * key-value storage of INIntent: the text is handled here, while postprocessing and destination go
 * through QXIntentParameters, which also supplies their declarations at registration. Descriptions
 * of the text are redacted before they are handed out.
 */
#include "intents/QXDownloadURLsInTextIntent.h"

#include "intents/QXIntentParameters.h"

#include <QXCore/URL+QXRedaction.h>
#include <TavroCore/String+URLs.h>

namespace {

// The variable exists for its initializer, which registers the class during static initialization;
// the comma expression discards the call's result and yields true.
const bool registered = (INIntent::registerIntentClass(
                             {QXDownloadURLsInTextIntent::intentClassName,
                              {{"text", INIntentParameter::Type::string, false, std::nullopt},
                               QXIntentParameters::postprocessingParameter(),
                               QXIntentParameters::destinationParameter()},
                              [](const NSCoder& coder) { return QXDownloadURLsInTextIntent::make(coder); }}),
                         true);

} // namespace

// Gives nothing when the key is missing or holds something other than a string; an empty string is
// still returned as a value.
std::optional<std::string> QXDownloadURLsInTextIntent::text() const {
    auto value = valueForKey("text");
    if (!value || !value->stringValue())
        return std::nullopt;
    return *value->stringValue();
}

void QXDownloadURLsInTextIntent::setText(const std::optional<std::string>& text) {
    setValueForKey("text", text ? std::optional(PropertyListValue(*text)) : std::nullopt);
}

QXPostprocessing QXDownloadURLsInTextIntent::postprocessing() const {
    return QXIntentParameters::postprocessing(*this);
}
void QXDownloadURLsInTextIntent::setPostprocessing(QXPostprocessing postprocessing) {
    QXIntentParameters::setPostprocessing(*this, postprocessing);
}
std::shared_ptr<INFile> QXDownloadURLsInTextIntent::destination() const {
    return QXIntentParameters::destination(*this);
}
void QXDownloadURLsInTextIntent::setDestination(const std::shared_ptr<INFile>& destination) {
    QXIntentParameters::setDestination(*this, destination);
}

// The text is the person's own and its links may carry session cookies: only its length
// and its links, redacted, are told.
std::string QXDownloadURLsInTextIntent::parameterDescription(const std::string& key,
                                                             const PropertyListValue& value) const {
    // The size counts bytes, so "é" in UTF-8 counts as 2. A non-string value under this key, like
    // the other keys, gets the base description.
    if (key == "text" && value.stringValue())
        return std::to_string(value.stringValue()->size()) + " bytes of text with the links " +
               redactedDescription(allURLs(*value.stringValue()));
    return INIntent::parameterDescription(key, value);
}
