#pragma once

#include <Foundation/Date.h>
#include <Foundation/TerminalText.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSCollectionView;
class NSPopUpButton;
class NSView;
class NSWindow;
class Timer;

namespace platform {

// The headless application's face in a terminal. It reads the visible main window (or,
// with none, the shown popover) as a screen reader would and draws it at the top of the
// screen: what the menu bar's items show, a line per visible text field
// outside the list, then a line per item the window's collection view shows, in index
// order (title, progress bar, the other texts), then how many more there are. The log
// lines keep scrolling below it. The window takes the terminal's size, so that the list
// realises exactly the rows drawn. The window's pop-up buttons outside the list show in
// the header by number; the number typed opens that pop-up's menu. Redrawn in place at
// most ten times a second and only after a change; never while a question is asked. Main
// thread only.
class TerminalFace final : public std::enable_shared_from_this<TerminalFace> {
public:
    // The one face of the process, drawing from now on when standard output is a
    // terminal; none otherwise. Ends by itself when the application terminates.
    static std::shared_ptr<TerminalFace> start();
    // Gives the terminal back: no scroll region, the cursor shown below the last log line.
    void stop();
    ~TerminalFace();

    // Takes the terminal's new size (a SIGWINCH comes here) and fits the window to it.
    void terminalDidResize();

    // The text as one terminal line at most `columns` cells wide: control characters and
    // broken UTF-8 replaced, cut on a cluster boundary with "…"; `pad` fills it with spaces.
    static std::string fittedLine(std::string_view text, int columns, bool pad = false);
    // A typed line as the face reads it: true when it is the number of a pop-up button the
    // face shows, whose menu then pops up from the main queue.
    static bool handleLine(const std::string& line);

    // Terminal cells the text takes: wide East Asian characters and emoji take two.
    static int displayWidth(std::string_view text);

    TerminalFace() = default;

private:
    // When the process ends by returning from main, after the run loop stopped.
    static void releaseAtExit();
    void tick();
    void draw(bool force);
    void takeScreen();
    void releaseScreen();
    void questionDidChange(bool asking);
    // The visible main window (the one a sheet hangs from), else the shown popover.
    std::shared_ptr<NSWindow> shownWindow() const;
    // The texts the menu bar's items draw, as one line; none when they draw none.
    std::optional<std::string> statusItemsLine() const;
    std::vector<std::string> compose(NSWindow& window);
    std::vector<std::string> headerLines(NSWindow& window, const NSCollectionView* list) const;
    std::string rowLine(const NSView& itemView) const;
    void rememberPopUps(NSWindow& window, const NSCollectionView* list);
    std::string bar(const NSView& indicator) const;
    void fitWindow(NSWindow& window, NSCollectionView& list, long rows);
    int blockHeight() const;
    void readSize();
    void write(const std::string& bytes);

    int _lines = 24;
    int _columns = 80;
    bool _running = false;
    bool _screenTaken = false;
    bool _asking = false;
    bool _windowFollows = true;
    std::vector<std::string> _lastFrame;
    Date _lastDraw = Date::distantPast();
    std::shared_ptr<Timer> _timer;
    std::shared_ptr<void> _terminationObserver;
    // The pop-up buttons by number, as last drawn.
    std::vector<std::weak_ptr<NSPopUpButton>> _popUps;
};

} // namespace platform
