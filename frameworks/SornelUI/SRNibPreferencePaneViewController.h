#pragma once

#include <Foundation/Bundle.h>
#include <QXCoreUI/QXPreferencePaneViewController.h>

#include <memory>
#include <string>

// A settings pane of SornelUI, built from a named interface file of a bundle.
class SRNibPreferencePaneViewController : public QXPreferencePaneViewController {
public:
    SRNibPreferencePaneViewController(std::string nibName, std::shared_ptr<Bundle> bundle)
        : _nibName(std::move(nibName)), _nibBundle(std::move(bundle)) {}

    const std::string& nibName() const { return _nibName; }
    const std::shared_ptr<Bundle>& nibBundle() const { return _nibBundle; }

private:
    std::string _nibName;
    std::shared_ptr<Bundle> _nibBundle;
};
