#pragma once

#include <AppKit/NSWindowController.h>

#include <memory>

// The history window of finished downloads; one instance, made on first use.
class QXHistoryWindowController : public NSWindowController {
public:
    static const std::shared_ptr<QXHistoryWindowController>& shared();

protected:
    void loadWindow() override;
};
