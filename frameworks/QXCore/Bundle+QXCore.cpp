/*
 * Answers with the main bundle, so lookups for the kit read the application's resources.
 */
#include <QXCore/Bundle+QXCore.h>

const std::shared_ptr<Bundle>& coreBundle() {
    return Bundle::main();
}
