#pragma once

#include <Foundation/Bundle.h>

#include <memory>

// The kit's own resources, whose texts (the debug menu's, say) are localised from it. Here
// the kit's texts live in the application's tables.
const std::shared_ptr<Bundle>& coreBundle();
