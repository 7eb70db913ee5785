// Any contents of the browser extension's settings file: read as a dictionary (empty
// when it is none) and every option read from it as a Boolean.
#include "ui/preferences/SafariPreferences.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto values = SafariPreferences::dictionary(Data(data, data + size));
    for (auto key :
         {SafariPreferences::Keys::closeTabAfterSendingLink,
          SafariPreferences::Keys::hidePostprocessingContextualMenuOptions,
          SafariPreferences::Keys::sendLinksWithoutActivation, SafariPreferences::Keys::passCookies})
        SafariPreferences::value(key, values);
    return 0;
}
