/*
 * Hands out the main bundle itself, not a separate object.
 */
#include <SornelUI/Bundle+SornelUI.h>

const std::shared_ptr<Bundle>& BundleSornelUI::sornelUI() {
    return Bundle::main();
}
