/*
 * Describes and converts the two parameters that the intents share, so that their keys, types and
 * ranges stand in one place. Each getter uses the same key string as its setter and its
 * declaration; changing one alone would lose the value.
 */
#include "intents/QXIntentParameters.h"

#include <limits>

// The range 0 to 5 matches the raw values of QXPostprocessing and must grow with them, as must the
// check in QXPostprocessingFromRawValue.
INIntentParameter QXIntentParameters::postprocessingParameter() {
    return {"postprocessing", INIntentParameter::Type::integer, false,
            std::pair<std::int64_t, std::int64_t>{0, 5}};
}

INIntentParameter QXIntentParameters::destinationParameter() {
    return {"destination", INIntentParameter::Type::file, false, std::nullopt};
}

QXPostprocessing QXIntentParameters::postprocessing(const INIntent& intent) {
    auto value = intent.valueForKey("postprocessing");
    auto raw = value ? value->getIf<std::int64_t>() : nullptr;
    // The stored number has 64 bits and the enumeration int, so a number outside int is refused
    // before the cast can cut it. Within int nothing is compared with 0 to 5: a stored 7 comes
    // back as the value 7.
    if (!raw || *raw < std::numeric_limits<int>::min() || *raw > std::numeric_limits<int>::max())
        return QXPostprocessing::unknown;
    return static_cast<QXPostprocessing>(*raw);
}

void QXIntentParameters::setPostprocessing(INIntent& intent, QXPostprocessing postprocessing) {
    intent.setValueForKey("postprocessing", PropertyListValue(static_cast<int>(postprocessing)));
}

std::shared_ptr<INFile> QXIntentParameters::destination(const INIntent& intent) {
    auto value = intent.valueForKey("destination");
    return value ? INFile::fromPropertyList(*value) : nullptr;
}

void QXIntentParameters::setDestination(INIntent& intent, const std::shared_ptr<INFile>& destination) {
    intent.setValueForKey(
        "destination", destination ? std::optional(destination->propertyListRepresentation()) : std::nullopt);
}
