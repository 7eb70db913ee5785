#pragma once

#include <Foundation/Bundle.h>

#include <memory>

// SornelUI's resources. They are installed among the application's own, so this bundle
// shares the main bundle's resource folder.
struct BundleSornelUI {
    static const std::shared_ptr<Bundle>& sornelUI();
};
