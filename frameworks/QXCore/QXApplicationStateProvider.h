#pragma once

#include <string>
#include <vector>

// One line of the application's state in a support report.
struct QXApplicationStateItem {
    std::string title;
    std::string value;
    bool flag = false;
};

// What the application reports of its state to support.
class QXApplicationStateProvider {
public:
    virtual ~QXApplicationStateProvider() = default;
    virtual std::vector<QXApplicationStateItem> stateItems() const = 0;
};

// The state every application has; applications add their own items after these.
class QXBasicApplicationStateProvider : public QXApplicationStateProvider {
public:
    std::vector<QXApplicationStateItem> stateItems() const override { return {}; }
};
