/*
 * Stores the parameters of the link-list intent as property list values under string keys and
 * makes the intent class known to the intents library at startup. The links are converted here, as
 * an array of strings, while postprocessing and destination go through QXIntentParameters.
 */
#include "intents/QXDownloadURLsIntent.h"

#include "intents/QXIntentParameters.h"

#include <QXCore/URL+QXRedaction.h>

namespace {

// Registration runs as a side effect of initializing this constant. The comma operator drops the
// call's result and yields true, so the name only gives the call a place to happen before the
// intent is used.
const bool registered =
    (INIntent::registerIntentClass({QXDownloadURLsIntent::intentClassName,
                                    {{"urls", INIntentParameter::Type::url, true, std::nullopt},
                                     QXIntentParameters::postprocessingParameter(),
                                     QXIntentParameters::destinationParameter()},
                                    [](const NSCoder& coder) { return QXDownloadURLsIntent::make(coder); }}),
     true);

} // namespace

// Nothing is returned when no array is stored, which differs from an empty list. Elements that are
// not strings or do not parse as a link are dropped: an array of one link and one number gives a
// list of one, so the count may be lower than what was stored.
std::optional<std::vector<URL>> QXDownloadURLsIntent::urls() const {
    auto value = valueForKey("urls");
    if (!value || !value->arrayValue())
        return std::nullopt;
    std::vector<URL> urls;
    for (const auto& item : *value->arrayValue())
        if (auto text = item.stringValue())
            if (auto url = URL::fromString(*text))
                urls.push_back(*url);
    return urls;
}

void QXDownloadURLsIntent::setUrls(const std::optional<std::vector<URL>>& urls) {
    if (!urls)
        return setValueForKey("urls", std::nullopt);
    PropertyListValue::Array texts;
    for (const auto& url : *urls)
        texts.emplace_back(url.absoluteString());
    setValueForKey("urls", PropertyListValue(std::move(texts)));
}

QXPostprocessing QXDownloadURLsIntent::postprocessing() const {
    return QXIntentParameters::postprocessing(*this);
}
void QXDownloadURLsIntent::setPostprocessing(QXPostprocessing postprocessing) {
    QXIntentParameters::setPostprocessing(*this, postprocessing);
}
std::shared_ptr<INFile> QXDownloadURLsIntent::destination() const {
    return QXIntentParameters::destination(*this);
}
void QXDownloadURLsIntent::setDestination(const std::shared_ptr<INFile>& destination) {
    QXIntentParameters::setDestination(*this, destination);
}

std::string QXDownloadURLsIntent::parameterDescription(const std::string& key,
                                                       const PropertyListValue& value) const {
    // Links are described in redacted form, so that a description does not show them in full.
    // Other keys, and a "urls" value that is not an array, take the general description.
    if (key == "urls" && value.arrayValue())
        return redactedDescription(urls().value_or(std::vector<URL>{}));
    return INIntent::parameterDescription(key, value);
}
