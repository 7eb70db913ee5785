#pragma once

#include <QXCoreUI/QXDockIconProgress.h>

#include <memory>

// The Dock tile: the application icon whose arrow fills with white from its top towards
// its tip as the queue progresses, optionally with the Ukrainian flag over it.
class QXTavroDockProgress : public QXDockIconProgress {
public:
    static const std::shared_ptr<QXTavroDockProgress>& tavroDockIconProgress();

    // Whether the flag is drawn, and the custom tile shown even with no progress. Whoever
    // changes it calls updateDockIcon() afterwards.
    bool showFlag() const { return _showFlag; }
    void setShowFlag(bool showFlag) { _showFlag = showFlag; }

    std::shared_ptr<NSImage> createProgressImage() override;
    bool providesCustomIconEvenWithNoProgress() const override { return _showFlag; }

    // The arrow of the application icon, in the flipped 256 x 256 space of the icon: stem
    // from y = 93.5 to 151.5, head down to the tip at (128, 196).
    static constexpr NSPoint arrowOutline[] = {{76, 151.5},   {128, 196},   {180, 151.5},  {156.5, 151.5},
                                               {156.5, 93.5}, {99.5, 93.5}, {99.5, 151.5}, {76, 151.5}};

private:
    struct Token {};

public:
    explicit QXTavroDockProgress(Token);

private:
    bool _showFlag = false;
};
