/*
 * Keeps a text picture of the shown window on the upper lines of the terminal, while the lines
 * below go on scrolling for the log. A repeating timer calls draw(), which finds the window, has
 * compose() turn it into one string per line and writes them only if they differ from the last
 * frame. The upper lines are claimed by takeScreen() and given back by releaseScreen() when a
 * question is asked, the terminal is resized, no window is shown or the face stops. Pop-up buttons
 * are numbered as they are drawn, and handleLine() uses the same numbers to open them. One face at
 * a time is held in currentFace(), and its work belongs on the main thread.
 */
#include <AppKit/TerminalFace.h>

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSCollectionView.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSPopover.h>
#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSStatusBar.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Presenter.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/NotificationCenter.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace platform {

namespace {

// Paces the timer and also sets the length of one animation step.
constexpr TimeInterval redrawInterval = 0.1;
// With two brackets, a space and four places for the percentage, ten cells make an indicator 17
// columns wide.
constexpr int barCells = 10;
// "[##########] 100%"
constexpr int barWidth = barCells + 2 + 5;
const std::string separator = "  ";

std::shared_ptr<TerminalFace>& currentFace() {
    // Allocated and never deleted, so releaseAtExit() can still read it while static objects are
    // being destroyed.
    static auto* face = new std::shared_ptr<TerminalFace>();
    return *face;
}

int resizePipe[2] = {-1, -1};

// Runs as a signal handler, where few calls are allowed: it writes one byte and leaves the real
// work to the reading thread. errno is restored because the interrupted code may be about to look
// at it.
void onResize(int) {
    int saved = errno;
    unsigned char byte = 1;
    [[maybe_unused]] auto written = ::write(resizePipe[1], &byte, 1);
    errno = saved;
}

// SIGWINCH reaches the face on the main thread, once per burst of signals read together.
void watchResizes() {
    static bool installed = false;
    // The pipe must exist before the handler is installed, since the handler writes to it. If the
    // pipe cannot be made, `installed` stays false and a later start() tries again.
    if (installed || ::pipe2(resizePipe, O_CLOEXEC) != 0)
        return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = onResize;
    sigemptyset(&action.sa_mask);
    // System calls that the signal interrupts are restarted where the system allows it, so a
    // resize disturbs other code less.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    std::thread([] {
        unsigned char buffer[64];
        for (;;) {
            ssize_t n = ::read(resizePipe[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            DispatchQueue::main().async([] {
                // The face is looked up when the block runs, so a resize that arrives after stop()
                // finds none, and one after a new start() reaches the new face.
                if (auto face = currentFace())
                    face->terminalDidResize();
            });
        }
    }).detach();
}

// Looks at the view alone. Hidden ancestors are covered by the callers, which do not go below a
// view that is not shown.
bool isShown(const NSView& view) {
    return !view.isHidden() && view.alphaValue() > 0;
}

// The view's rectangle in window coordinates, where a larger y is higher up.
NSRect windowRect(const NSView& view) {
    return view.convertToView(view.bounds(), nullptr);
}

// Top to bottom, then left to right, as a reader goes through a window.
void sortInReadingOrder(std::vector<const NSView*>& views) {
    // Views with equal top and left edges keep the order in which they were collected, so the
    // lines do not swap between draws.
    std::stable_sort(views.begin(), views.end(), [](const NSView* a, const NSView* b) {
        auto ra = windowRect(*a), rb = windowRect(*b);
        if (ra.maxY() != rb.maxY())
            return ra.maxY() > rb.maxY();
        return ra.minX() < rb.minX();
    });
}

// The pointers are borrowed from the view tree and are good only while it stays unchanged, so each
// use collects them afresh.
struct Elements {
    std::vector<const NSView*> texts;
    std::vector<const NSView*> popUps;
    const NSView* progress = nullptr;
    std::vector<const NSView*> busy;
};

// The shown text fields and indicators under the view, leaving out the subtree of `skip`.
void collect(const NSView& view, const NSView* skip, Elements& found) {
    // The list is passed as `skip` for the header, because its rows are drawn on their own lines.
    if (&view == skip || !isShown(view))
        return;
    // An empty field is left out altogether, so it costs no line.
    if (auto field = dynamic_cast<const NSTextField*>(&view)) {
        if (!field->stringValue().empty())
            found.texts.push_back(&view);
    } else if (dynamic_cast<const NSPopUpButton*>(&view)) {
        found.popUps.push_back(&view);
    } else if (view.isAccessibilityElement()) {
        auto role = view.accessibilityRole();
        // The first progress indicator found is kept and further ones are ignored, as a row has
        // room for one bar.
        if (role == NSAccessibility::progressIndicatorRole && !found.progress)
            found.progress = &view;
        else if (role == NSAccessibility::busyIndicatorRole)
            found.busy.push_back(&view);
    }
    for (const auto& subview : view.subviews())
        collect(*subview, skip, found);
}

NSCollectionView* findList(const NSView& view) {
    if (!isShown(view))
        return nullptr;
    // The walk goes depth first and stops at the first list in sight. The const is cast away
    // because fitWindow() lays the list out.
    if (auto list = dynamic_cast<const NSCollectionView*>(&view))
        return const_cast<NSCollectionView*>(list);
    for (const auto& subview : view.subviews())
        if (auto list = findList(*subview))
            return list;
    return nullptr;
}

// Takes a double, int or long. An empty value or another type gives nothing, which bar() shows as
// progress of unknown length.
std::optional<double> number(const std::any& value) {
    if (auto d = std::any_cast<double>(&value))
        return *d;
    if (auto i = std::any_cast<int>(&value))
        return *i;
    if (auto l = std::any_cast<long>(&value))
        return static_cast<double>(*l);
    return std::nullopt;
}

// A busy indicator turns while it animates; a stopped one may stay in sight.
bool isBusy(const NSView& view) {
    auto spinner = dynamic_cast<const NSProgressIndicator*>(&view);
    // A view that is not an NSProgressIndicator cannot be asked whether it animates, so it counts
    // as busy.
    return !spinner || spinner->isAnimating() || spinner->isDisplayedWhenStopped();
}

// The frame of the animation at this moment: it moves with the clock, not with the draws.
long animationFrame() {
    // At 12.34 seconds the frame is 123, however many draws were skipped before.
    return static_cast<long>(std::floor(Date::now().timeIntervalSinceReferenceDate / redrawInterval));
}

// Columns taken by one grapheme cluster: 0, 1 or 2. The first code point decides and the marks
// that follow it add nothing, apart from the emoji selector looked for below.
int clusterWidth(std::string_view cluster) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(cluster.data());
    int32_t length = static_cast<int32_t>(cluster.size()), i = 0;
    UChar32 first;
    U8_NEXT(bytes, i, length, first);
    // Bytes that are not valid UTF-8 count as one column.
    if (first < 0)
        return 1;
    auto width = u_getIntPropertyValue(first, UCHAR_EAST_ASIAN_WIDTH);
    if (width == U_EA_WIDE || width == U_EA_FULLWIDTH || u_hasBinaryProperty(first, UCHAR_EMOJI_PRESENTATION))
        return 2;
    // Variation selector 16 asks for the emoji form, so a heart that is narrow by itself takes two
    // columns.
    if (cluster.find("\uFE0F") != std::string_view::npos)
        return 2;
    // A mark or format character standing alone moves the cursor by nothing.
    auto category = u_charType(first);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR)
        return 0;
    return 1;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string line;
    for (const auto& part : parts) {
        // Empty parts are passed over so that no double separator appears: "a", "" and "b" give "a
        // b".
        if (part.empty())
            continue;
        if (!line.empty())
            line += separator;
        line += part;
    }
    return line;
}

// A pop-up button as the person reaches it: its number, what it is for and what it shows.
std::string popUpLine(const NSPopUpButton& popUp, long number) {
    // Gives for example "[2] Quality: High ▾"; without a label the part up to the colon is left
    // out.
    std::string line = "[" + std::to_string(number) + "] ";
    if (auto label = popUp.accessibilityLabel(); !label.empty())
        line += label + ": ";
    return line + popUp.shownTitle() + " \u25BE";
}

} // namespace

int TerminalFace::displayWidth(std::string_view text) {
    // Measured on the printable form, because that is what fittedLine() puts on the screen.
    auto clean = terminalPrintable(text);
    auto boundaries = NSGraphemeClusterBoundaries(clean);
    int width = 0;
    // The boundaries include both ends of the text, so each neighbouring pair encloses one
    // cluster.
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i)
        width +=
            clusterWidth(std::string_view(clean).substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
    return width;
}

std::string TerminalFace::fittedLine(std::string_view text, int columns, bool pad) {
    if (columns <= 0)
        return {};
    auto clean = terminalPrintable(text);
    std::string_view view(clean);
    auto boundaries = NSGraphemeClusterBoundaries(clean);
    std::vector<int> widths;
    int total = 0;
    for (std::size_t i = 0; i + 1 < boundaries.size(); ++i) {
        widths.push_back(clusterWidth(view.substr(boundaries[i], boundaries[i + 1] - boundaries[i])));
        total += widths.back();
    }
    std::string line;
    int used = 0;
    if (total <= columns) {
        line = clean;
        used = total;
    } else {
        // One column is kept for the ellipsis. Three wide characters need 6 columns; with 4 to
        // spare only the first fits, since 2 + 2 is more than 3, and the line is that character
        // and "…", 3 columns wide.
        for (std::size_t i = 0; i < widths.size() && used + widths[i] <= columns - 1; ++i) {
            used += widths[i];
            line.append(view.substr(boundaries[i], boundaries[i + 1] - boundaries[i]));
        }
        line += "…";
        ++used;
    }
    // Fills what a cut before a wide character left over, so that whatever follows starts in the
    // same column on every row.
    if (pad && used < columns)
        line.append(static_cast<std::size_t>(columns - used), ' ');
    return line;
}

std::shared_ptr<TerminalFace> TerminalFace::start() {
    assertMainThread();
    auto& face = currentFace();
    // A second call gives back the running face without starting another timer.
    if (face)
        return face;
    if (!::isatty(STDOUT_FILENO))
        return nullptr;
    face = std::make_shared<TerminalFace>();
    face->_running = true;
    // The static makes the registration happen once per process, however often a face is started.
    static bool exitHandled = (std::atexit(&TerminalFace::releaseAtExit), true);
    (void)exitHandled;
    face->readSize();
    watchResizes();
    // The callbacks hold the face weakly; a strong reference inside its own timer would keep it
    // alive for good.
    std::weak_ptr<TerminalFace> weak = face;
    face->_timer = Timer::scheduledTimer(redrawInterval, true, [weak](Timer& timer) {
        if (auto self = weak.lock())
            self->tick();
        else
            timer.invalidate();
    });
    // Added to these modes as well so that drawing goes on while a modal panel or event tracking
    // runs the loop.
    NSRunLoop::main().addTimer(face->_timer, NSRunLoop::Mode::modalPanel);
    NSRunLoop::main().addTimer(face->_timer, NSRunLoop::Mode::eventTracking);
    face->_terminationObserver = NotificationCenter::defaultCenter().addObserver(
        NSApplication::willTerminateNotification, nullptr, nullptr, [weak](const NSNotification&) {
            if (auto self = weak.lock())
                self->stop();
        });
    if (auto presenter = std::dynamic_pointer_cast<TerminalPresenter>(NSApp()->presenter())) {
        // A question may already be on the terminal. The first draw() then does nothing, and the
        // observer starts the drawing once the question is answered.
        face->_asking = presenter->isAsking();
        presenter->setAskingObserver([weak](bool asking) {
            if (auto self = weak.lock())
                self->questionDidChange(asking);
        });
    }
    face->draw(true);
    return face;
}

TerminalFace::~TerminalFace() {
    // When stop() itself drops the last reference, `_running` is already false and it is not
    // entered again.
    if (_running)
        stop();
}

void TerminalFace::stop() {
    if (!_running)
        return;
    // Cleared first, so that further calls of stop() and draw() return at once.
    _running = false;
    if (_timer)
        _timer->invalidate();
    _timer = nullptr;
    _terminationObserver = nullptr;
    // With the pop-ups forgotten, a number typed later cannot open one.
    _popUps.clear();
    if (_screenTaken)
        releaseScreen();
    if (auto presenter = std::dynamic_pointer_cast<TerminalPresenter>(NSApp()->presenter()))
        presenter->setAskingObserver(nullptr);
    // A later start() makes a new face; this one may end with the line below.
    if (currentFace().get() == this)
        auto ended = std::move(currentFace());
}

void TerminalFace::releaseAtExit() {
    // The objects the face reads may be gone by now; only the terminal is given back.
    if (auto& face = currentFace(); face && face->_screenTaken) {
        // Marks the face as ended, so that nothing draws after the terminal has been given back.
        face->_running = false;
        face->releaseScreen();
    }
}

void TerminalFace::readSize() {
    struct winsize size {};
    // If the call fails or reports zero, as some terminals do, the previous size stays in use.
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        _lines = size.ws_row;
        _columns = size.ws_col;
    }
}

void TerminalFace::terminalDidResize() {
    if (!_running)
        return;
    readSize();
    // Gives fitWindow() a new try after an earlier size at which the list did not follow its
    // window.
    _windowFollows = true;
    // The scrolling region was set for the old number of lines, so it is removed here and draw()
    // claims a new one.
    if (_screenTaken)
        releaseScreen();
    draw(true);
}

void TerminalFace::questionDidChange(bool asking) {
    // Recorded even when the face is not running; draw() checks it and keeps off the terminal
    // during a question.
    _asking = asking;
    if (!_running)
        return;
    if (asking) {
        // The question needs the whole terminal to scroll normally, so the region goes before the
        // question is printed.
        if (_screenTaken)
            releaseScreen();
    } else {
        draw(true);
    }
}

void TerminalFace::tick() {
    draw(false);
}

int TerminalFace::blockHeight() const {
    // The log keeps a quarter of the lines, at least three, and at least one of a tiny terminal.
    int logLines = std::max(3, _lines / 4);
    // With 24 lines the log gets 6 and the window 18. With 3 lines the log would take all of them,
    // so it gets 1 and the window 2. With a single line nothing is left, and draw() gives up.
    if (_lines - logLines < 1)
        logLines = 1;
    return _lines - logLines;
}

void TerminalFace::draw(bool force) {
    if (!_running || _asking)
        return;
    auto window = shownWindow();
    if (!window || blockHeight() < 1) {
        if (_screenTaken)
            releaseScreen();
        // Pop-ups that are no longer drawn must not answer to their numbers.
        _popUps.clear();
        return;
    }
    auto now = Date::now();
    // The small allowance keeps a tick that comes exactly one interval later from being dropped by
    // rounding.
    if (!force && _screenTaken && now.timeIntervalSince(_lastDraw) < redrawInterval - 1e-9)
        return;
    auto frame = compose(*window);
    // An unchanged picture writes nothing, so an idle window causes no output; a spinner or bar
    // that moves changes the frame by itself.
    if (_screenTaken && frame == _lastFrame)
        return;
    if (!_screenTaken)
        takeScreen();
    // Saves and hides the cursor, and the sequence after the loop restores and shows it, so log
    // output and typing go on where they were.
    std::string bytes = "\0337\033[?25l";
    // Terminal rows count from 1. Each row is cleared before its text, which removes what a longer
    // earlier line left behind.
    for (std::size_t i = 0; i < frame.size(); ++i)
        bytes += "\033[" + std::to_string(i + 1) + ";1H\033[2K" + frame[i];
    bytes += "\0338\033[?25h";
    write(bytes);
    _lastFrame = std::move(frame);
    _lastDraw = now;
}

std::shared_ptr<NSWindow> TerminalFace::shownWindow() const {
    auto window = NSApp()->mainWindow();
    // While a sheet is the main window, the window it hangs on is still the one drawn.
    if (window && window->sheetParent())
        window = window->sheetParent();
    if (window && window->isVisible())
        return window;
    // With no main window in sight (an application that lives in the menu bar), the
    // popover that is shown stands in for it.
    for (const auto& shown : NSApp()->orderedWindows())
        if (NSPopover::isPopoverWindow(*shown) && shown->isVisible())
            return shown;
    return nullptr;
}

std::optional<std::string> TerminalFace::statusItemsLine() const {
    std::vector<std::string> parts;
    for (const auto& item : NSStatusBar::system()->statusItems()) {
        auto view = item->view();
        // An item whose view is in no window is not on display, so it adds nothing.
        if (!view || !view->window())
            continue;
        // The text is read from what the view draws, so it is found even when the view draws it
        // without a text field.
        for (const auto& command : view->recordDisplay())
            if (command.kind == NSDrawingCommand::Kind::text && !command.text.empty())
                parts.push_back(command.text);
    }
    // Returning nothing rather than a bare "Menu bar:" spares the header a line.
    if (parts.empty())
        return std::nullopt;
    std::string line = "Menu bar:";
    for (const auto& part : parts)
        line += " " + part;
    return line;
}

void TerminalFace::takeScreen() {
    int block = blockHeight();
    // Scrolls what the terminal showed into its history, then keeps the top for the window.
    std::string bytes(static_cast<std::size_t>(_lines), '\n');
    // Limits scrolling to the lines below the block: with 24 lines and a block of 18, rows 19 to
    // 24. The cursor then goes to the first of them, so later output starts there.
    bytes += "\033[" + std::to_string(block + 1) + ";" + std::to_string(_lines) + "r";
    bytes += "\033[" + std::to_string(block + 1) + ";1H";
    write(bytes);
    _screenTaken = true;
    // Forgets the old picture, since the rows it describes have scrolled away.
    _lastFrame.clear();
}

void TerminalFace::releaseScreen() {
    // Resetting the region moves the cursor to the top left corner, so its position is saved
    // before and restored after.
    write("\0337\033[r\0338\033[?25h");
    _screenTaken = false;
    _lastFrame.clear();
}

std::vector<std::string> TerminalFace::compose(NSWindow& window) {
    std::vector<std::string> frame;
    auto content = window.contentView();
    auto list = content ? findList(*content) : nullptr;
    auto header = headerLines(window, list);
    // Uses the same window and list as the header, so the remembered order matches the numbers on
    // the screen.
    rememberPopUps(window, list);
    int block = blockHeight();
    for (auto& line : header)
        if (static_cast<int>(frame.size()) < block)
            frame.push_back(std::move(line));
    if (list) {
        long total = 0;
        for (long section = 0; section < list->numberOfSections(); ++section)
            total += list->numberOfItems(section);
        long room = block - static_cast<long>(frame.size());
        // If the items do not all fit, one line is kept for the count of the rest. With 15 lines
        // of room and 40 items, 14 rows are drawn and the last line says "… 26 more".
        long rows = total <= room ? room : std::max(0L, room - 1);
        // Must come before the visible items are asked for, because resizing the window changes
        // which ones are visible.
        fitWindow(window, *list, rows);
        long drawn = 0;
        for (const auto& path : list->indexPathsForVisibleItems()) {
            if (drawn == rows)
                break;
            auto item = list->item(path);
            // An item without a view is passed over and does not use up a row; it is counted in
            // the "more" line.
            if (!item || !item->view())
                continue;
            frame.push_back(fittedLine(rowLine(*item->view()), _columns));
            ++drawn;
        }
        if (total > drawn && static_cast<int>(frame.size()) < block)
            frame.push_back(fittedLine("… " + std::to_string(total - drawn) + " more", _columns));
    }
    // Fills up with empty lines, so that draw() clears the rows a taller earlier picture used.
    frame.resize(static_cast<std::size_t>(block));
    return frame;
}

std::vector<std::string> TerminalFace::headerLines(NSWindow& window, const NSCollectionView* list) const {
    Elements found;
    if (window.contentView())
        collect(*window.contentView(), list, found);
    // Sorted apart from the texts, because a pop-up's number is its place among the pop-ups alone.
    sortInReadingOrder(found.popUps);
    auto shown = found.texts;
    shown.insert(shown.end(), found.popUps.begin(), found.popUps.end());
    sortInReadingOrder(shown);
    static const char* const spinnerFrames[] = {"|", "/", "-", "\\"};
    std::vector<std::string> lines;
    // What the application's menu-bar item shows (its percentage) comes first.
    if (auto status = statusItemsLine())
        lines.push_back(fittedLine(*status, _columns));
    for (const auto* text : shown) {
        if (auto popUp = dynamic_cast<const NSPopUpButton*>(text)) {
            // The position in the sorted pop-ups plus 1, which is the number handleLine() expects.
            auto number =
                std::find(found.popUps.begin(), found.popUps.end(), text) - found.popUps.begin() + 1;
            lines.push_back(fittedLine(popUpLine(*popUp, number), _columns));
            continue;
        }
        // The cast holds because everything in `shown` that is not a pop-up came from `texts`,
        // where collect() puts only text fields.
        std::string line = static_cast<const NSTextField*>(text)->stringValue();
        for (const auto* busy : found.busy)
            if (busy->superview() == text->superview() && isBusy(*busy)) {
                line = std::string(spinnerFrames[animationFrame() % 4]) + " " + line;
                break;
            }
        lines.push_back(fittedLine(line, _columns));
    }
    return lines;
}

void TerminalFace::rememberPopUps(NSWindow& window, const NSCollectionView* list) {
    Elements found;
    if (window.contentView())
        collect(*window.contentView(), list, found);
    // The same collecting and sorting as in headerLines(); a change to one must be made in the
    // other, or numbers would open the wrong button.
    sortInReadingOrder(found.popUps);
    _popUps.clear();
    for (const auto* view : found.popUps)
        _popUps.push_back(
            std::dynamic_pointer_cast<NSPopUpButton>(const_cast<NSView*>(view)->shared_from_this()));
}

bool TerminalFace::handleLine(const std::string& line) {
    auto face = currentFace();
    auto begin = line.find_first_not_of(" \t\r");
    auto end = line.find_last_not_of(" \t\r");
    // Up to four characters are looked at once the blanks are cut off, so the conversion below
    // cannot overflow. False tells the caller that the line was not used here.
    if (!face || !face->_running || begin == std::string::npos || end - begin > 3)
        return false;
    auto text = line.substr(begin, end - begin + 1);
    if (!std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); }))
        return false;
    auto number = std::stoul(text);
    if (number < 1 || number > face->_popUps.size())
        return false;
    auto popUp = face->_popUps[number - 1].lock();
    // The button may have gone, or left its window, since the last draw.
    if (!popUp || !popUp->window())
        return false;
    // Opened outside the presenter's hand-over of the line, as a click would come.
    DispatchQueue::main().async([weak = std::weak_ptr<NSPopUpButton>(popUp)] {
        if (auto shown = weak.lock())
            shown->performClick();
    });
    return true;
}

std::string TerminalFace::rowLine(const NSView& itemView) const {
    Elements found;
    collect(itemView, nullptr, found);
    sortInReadingOrder(found.texts);
    auto text = [](const NSView* view) { return static_cast<const NSTextField*>(view)->stringValue(); };
    // The topmost text, leftmost on a tie, serves as the row's title.
    std::string title = found.texts.empty() ? std::string() : text(found.texts.front());
    // Without a progress indicator the row is its texts in reading order.
    if (!found.progress) {
        std::vector<std::string> parts;
        for (const auto* view : found.texts)
            parts.push_back(text(view));
        return joined(parts);
    }
    // The texts beside the bar belong to it and come right after it.
    std::vector<std::string> beside, others;
    // Starts at 1 because the title is already placed.
    for (std::size_t i = 1; i < found.texts.size(); ++i)
        (found.texts[i]->superview() == found.progress->superview() ? beside : others)
            .push_back(text(found.texts[i]));
    // Two fifths of the line but at least 8 columns: 32 of 80. The title is padded to that width,
    // so the bars of all rows stand under each other.
    int titleWidth = std::max(8, _columns * 2 / 5);
    std::vector<std::string> parts{fittedLine(title, titleWidth, true), bar(*found.progress)};
    parts.insert(parts.end(), beside.begin(), beside.end());
    parts.insert(parts.end(), others.begin(), others.end());
    auto line = joined(parts);
    // Removes the padding that a bar without a percentage leaves at the end of the line.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::string TerminalFace::bar(const NSView& indicator) const {
    // A description in words takes the place of the bar, fitted to the same width so that the
    // columns stay aligned.
    if (auto description = indicator.accessibilityValueDescription(); !description.empty())
        return fittedLine(description, barWidth, true);
    auto value = number(indicator.accessibilityValue());
    std::string cells;
    std::string percent = "    ";
    if (!value) {
        // Unknown length: a block that slides through the bar.
        long position = animationFrame() % (barCells + 3) - 3;
        for (long i = 0; i < barCells; ++i)
            cells += i >= position && i < position + 3 ? '#' : '.';
    } else {
        double low = number(indicator.accessibilityMinValue()).value_or(0);
        double high = number(indicator.accessibilityMaxValue()).value_or(1);
        // A range that is empty or reversed counts as no progress, which also avoids dividing by
        // zero.
        double fraction = high > low ? (*value - low) / (high - low) : 0;
        // Not-a-number is caught first, because clamping would let it through.
        fraction = std::isnan(fraction) ? 0 : std::clamp(fraction, 0.0, 1.0);
        // The bar is full only at the very end: 0.97 would round to 10 cells but is held at 9.
        int filled = fraction >= 1
                         ? barCells
                         : std::min(barCells - 1, static_cast<int>(std::lround(fraction * barCells)));
        cells = std::string(static_cast<std::size_t>(filled), '#') +
                std::string(static_cast<std::size_t>(barCells - filled), '.');
        // Rounded down, so 99.9 percent reads 99%. The small addition makes up for values such as
        // 0.29 * 100, which comes out just below 29.
        auto shown = std::to_string(static_cast<int>(std::floor(fraction * 100 + 1e-9))) + "%";
        // The fraction is at most 1, so the text has at most four characters, as in "100%", and
        // the subtraction cannot go below zero.
        percent = std::string(4 - shown.size(), ' ') + shown;
    }
    return "[" + cells + "] " + percent;
}

// Resizes the real window so that its list is as wide as the terminal and about `rows` rows tall;
// the list then lays out the rows that will be drawn.
void TerminalFace::fitWindow(NSWindow& window, NSCollectionView& list, long rows) {
    auto content = window.contentView();
    if (!content)
        return;
    // A terminal cell is as wide as a character of the system font.
    CGFloat cell = NSStringSize("M", NSStringAttributes(NSFont::systemFont(NSFont::systemFontSize))).width;
    CGFloat width = std::round(cell * _columns);
    // Window and content view change by the same amounts, and the layout is done at once so that
    // the measurements that follow are current.
    auto resize = [&](CGFloat deltaWidth, CGFloat deltaHeight) {
        auto frame = window.frame();
        frame.size.width += deltaWidth;
        frame.size.height += deltaHeight;
        window.setFrame(frame);
        auto size = content->frame().size;
        content->setFrameSize({size.width + deltaWidth, size.height + deltaHeight});
        list.layoutSubtreeIfNeeded();
    };
    if (std::abs(content->frame().width() - width) > 0.5)
        resize(width - content->frame().width(), 0);

    // Read after the width has changed, since the new layout may move the rows.
    auto visible = list.visibleRect();
    long count = list.numberOfSections() > 0 ? list.numberOfItems(0) : 0;
    if (count == 0)
        return;
    auto shown = list.indexPathsForVisibleItems();
    // Rows are counted from the first visible item, so a scrolled list keeps its place.
    long first = shown.empty() ? 0 : shown.begin()->item;
    CGFloat wanted;
    if (rows <= 0) {
        wanted = 0;
    } else if (first + rows < count) {
        // From the top of the visible part to the top of the first row that should no longer show:
        // with first 0 and 14 rows, to the top of item 14.
        wanted = list.frameForItem(IndexPath::forItem(first + rows)).minY() - visible.minY();
    } else {
        auto last = list.frameForItem(IndexPath::forItem(count - 1));
        // The distance between the last two rows includes their spacing. A single item, or two
        // side by side, gives no distance, and the row's own height is used.
        CGFloat pitch =
            count >= 2 ? last.minY() - list.frameForItem(IndexPath::forItem(count - 2)).minY() : 0;
        if (pitch <= 0)
            pitch = last.height();
        // Leaves space for rows that do not exist yet: 5 items, 15 rows and a pitch of 20 add 10 *
        // 20 below the last item.
        wanted = last.maxY() - visible.minY() + static_cast<CGFloat>(first + rows - count) * pitch;
    }
    wanted = std::max<CGFloat>(0, wanted);
    // Differences of half a point or less are ignored, so rounding does not cause a resize at
    // every draw.
    if (!_windowFollows || std::abs(wanted - visible.height()) <= 0.5)
        return;
    resize(0, wanted - visible.height());
    // A list that does not follow its window's size keeps it; the lines cut it instead.
    if (std::abs(list.visibleRect().height() - visible.height()) < 0.5) {
        // Undoes the change, and no further height is tried until the terminal is resized.
        resize(0, visible.height() - wanted);
        _windowFollows = false;
    }
}

void TerminalFace::write(const std::string& bytes) {
    // Text still in the stdio buffer goes out first; otherwise it would appear after these bytes,
    // at the wrong cursor position.
    std::fflush(stdout);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // On an error the rest of the bytes is dropped and the caller is not told.
        if (n <= 0)
            return;
        // A write may take only part of the bytes, so the loop goes on from there and no escape
        // sequence is cut in half.
        done += static_cast<std::size_t>(n);
    }
}

} // namespace platform
