#pragma once

#include "intents/QXPostprocessing.h"

#include <Intents/INFile.h>
#include <Intents/INIntent.h>

#include <memory>

// The parameters both intents of the definition share: a postprocessing choice and a
// destination folder.
struct QXIntentParameters {
    static INIntentParameter postprocessingParameter();
    static INIntentParameter destinationParameter();

    // 0 (no choice) when the intent has none.
    static QXPostprocessing postprocessing(const INIntent& intent);
    static void setPostprocessing(INIntent& intent, QXPostprocessing postprocessing);
    static std::shared_ptr<INFile> destination(const INIntent& intent);
    static void setDestination(INIntent& intent, const std::shared_ptr<INFile>& destination);
};
