/*
 * Asks the person where to save, through a replaceable file chooser whose default puts a
 * typed-path question to the application's presenter. NSSavePanel::choose() builds the request,
 * hands it to the chooser and confirms before an existing file is replaced. Both ways of running
 * the panel go through it: a sheet reports to its handler later on the main queue, while a modal
 * run turns the run loop until the answer is in. Either way the chosen URLs are stored in the
 * panel before the response is delivered.
 */
#include <AppKit/NSSavePanel.h>

#include <AppKit/Presenter.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/FileManager.h>
#include <Foundation/Log.h>
#include <Foundation/MainThread.h>
#include <Foundation/NSPathUtilities.h>
#include <Foundation/Paths.h>
#include <Foundation/RunLoop.h>

#include <algorithm>
#include <mutex>

namespace platform {

namespace {

std::mutex chooserMutex;
// Callers hold chooserMutex while they use the returned reference. The slot is allocated once and
// never deleted, so it stays usable while other static objects are destroyed at exit.
std::shared_ptr<FileChooser>& chooserSlot() {
    static std::shared_ptr<FileChooser>& chooser =
        *new std::shared_ptr<FileChooser>(std::make_shared<PresenterFileChooser>());
    return chooser;
}

// A typed path as a file URL: "~" is the home folder, a relative path starts in `folder`
// (the downloads folder without one).
URL typedPath(const std::string& typed, const std::optional<URL>& folder) {
    // The typed text must not be empty, since front() is read below; both callers treat an empty
    // answer as a cancel first.
    std::string path = typed;
    // "~/a.txt" loses only its "~", so the slash still separates the home folder from the rest.
    // "~bob" doesn't match and counts as a relative path.
    if (path == "~" || path.rfind("~/", 0) == 0)
        path = NSHomeDirectory() + path.substr(1);
    else if (path.front() != '/')
        path = (folder ? folder->path() : Paths::downloadsDirectory()) + "/" + path;
    // An existing folder has to give a directory URL, because chooseSaveLocation() tests
    // hasDirectoryPath() on the result.
    bool isDirectory = false;
    FileManager::defaultManager()->fileExists(path, &isDirectory);
    return URL::fileURL(path, isDirectory);
}

std::string folderText(const std::optional<URL>& folder) {
    return folder ? " in " + folder->path() : "";
}

// Asks for one path and asks again until the answer is acceptable or empty. `problem` says why the
// last answer was refused and goes above the prompt; it is empty the first time.
void askForFiles(const OpenPanelRequest& request, const std::string& problem,
                 std::function<void(std::optional<std::vector<URL>>)> choose) {
    PresentedPathQuestion question;
    std::string what = request.canChooseFiles && request.canChooseDirectories ? "a file or folder"
                       : request.canChooseDirectories                         ? "a folder"
                                                                              : "a file";
    question.prompt = problem + (request.message.empty() ? "" : request.message + "\n") + "Open " + what +
                      folderText(request.directoryURL);
    question.sheetParent = request.sheetParent;
    // The callback owns copies of what it needs, as the answer may come after this call has
    // returned. It is mutable so that `choose` can be moved into the next question.
    NSApplication::shared()->presenter()->presentPathQuestion(
        question, [request, choose = std::move(choose)](std::optional<std::string> typed) mutable {
            if (!typed || typed->empty())
                return choose(std::nullopt);
            auto url = typedPath(*typed, request.directoryURL);
            bool isDirectory = false;
            // The tests run from missing path to wrong kind to refusal by the request, and the
            // first that fails supplies the message. A folder typed where only files may be chosen
            // gives "... is a folder."
            std::string problem;
            if (!FileManager::defaultManager()->fileExists(url.path(), &isDirectory))
                problem = "There is no " + url.path() + ".\n";
            else if (isDirectory ? !request.canChooseDirectories : !request.canChooseFiles)
                problem = url.path() + (isDirectory ? " is a folder.\n" : " is not a folder.\n");
            else if (!request.shouldEnableURL(url))
                problem = url.path() + " cannot be chosen here.\n";
            if (!problem.empty())
                return askForFiles(request, problem, std::move(choose));
            choose(std::vector<URL>{url});
        });
}

} // namespace

// Without a name there is nothing to propose, even when a folder is set.
std::optional<URL> SavePanelRequest::proposedURL() const {
    if (nameFieldStringValue.empty())
        return std::nullopt;
    auto folder = directoryURL ? *directoryURL : URL::fileURL(Paths::downloadsDirectory(), true);
    return folder.appendingPathComponent(nameFieldStringValue);
}

void PresenterFileChooser::chooseFiles(const OpenPanelRequest& request,
                                       std::function<void(std::optional<std::vector<URL>>)> choose) {
    askForFiles(request, "", std::move(choose));
}

void PresenterFileChooser::chooseSaveLocation(const SavePanelRequest& request,
                                              std::function<void(std::optional<URL>)> choose) {
    PresentedPathQuestion question;
    question.prompt = (request.message.empty() ? "" : request.message + "\n") + "Save as" +
                      folderText(request.directoryURL);
    if (auto proposed = request.proposedURL())
        question.proposal = proposed->path();
    question.sheetParent = request.sheetParent;
    NSApplication::shared()->presenter()->presentPathQuestion(
        question, [request, choose = std::move(choose)](std::optional<std::string> typed) {
            if (!typed || typed->empty())
                return choose(std::nullopt);
            auto url = typedPath(*typed, request.directoryURL);
            // A folder saves the proposed name into it.
            if (url.hasDirectoryPath()) {
                // A folder alone doesn't name a file, so without a proposed name the answer counts
                // as a cancel. With the name "a.txt", typing the existing folder "/tmp" gives
                // "/tmp/a.txt".
                if (request.nameFieldStringValue.empty())
                    return choose(std::nullopt);
                url = URL::fileURL(url.path(), true).appendingPathComponent(request.nameFieldStringValue);
            }
            // Whether the file already exists isn't checked here; NSSavePanel::choose() does that
            // for whichever chooser is set.
            choose(url);
        });
}

// Returns a copy of the pointer, so a chooser in use stays alive after the lock is released, even
// if setFileChooser() replaces it meanwhile.
std::shared_ptr<FileChooser> currentFileChooser() {
    std::lock_guard lock(chooserMutex);
    return chooserSlot();
}

void setFileChooser(std::shared_ptr<FileChooser> chooser) {
    std::lock_guard lock(chooserMutex);
    // Null brings back the default chooser, so the slot is never empty.
    chooserSlot() = chooser ? std::move(chooser) : std::make_shared<PresenterFileChooser>();
}

} // namespace platform

void NSSavePanel::setAllowedContentTypes(const std::vector<UTType>& types) {
    _allowedContentTypes.clear();
    for (const auto& type : types)
        _allowedContentTypes.push_back(type.identifier());
}

// Keeps the name a single path component: "a/b.txt" becomes "a:b.txt" and null characters are
// dropped. "." and ".." are tested after that filtering, so a null character between two dots
// can't hide them; either one leaves the name empty.
void NSSavePanel::setNameFieldStringValue(const std::string& name) {
    std::string bare;
    for (char c : name)
        if (c != '\0')
            bare.push_back(c == '/' ? ':' : c);
    _nameFieldStringValue = bare == "." || bare == ".." ? std::string() : bare;
}

// Calls `done` with the chosen URL, or with nothing on a cancel. For an existing path it first
// asks about replacing it.
void NSSavePanel::choose(std::shared_ptr<NSWindow> sheetParent,
                         std::function<void(std::optional<std::vector<URL>>)> done) {
    platform::SavePanelRequest request;
    request.allowedContentTypes = _allowedContentTypes;
    request.sheetParent = sheetParent;
    request.directoryURL = _directoryURL;
    request.message = _message;
    request.nameFieldStringValue = _nameFieldStringValue;
    // The panel must already be owned by a shared_ptr. The callbacks hold this pointer, which
    // keeps the panel alive until the question is answered.
    auto self = std::static_pointer_cast<NSSavePanel>(shared_from_this());
    platform::currentFileChooser()->chooseSaveLocation(
        request, [self, sheetParent, done = std::move(done)](std::optional<URL> chosen) {
            bool isDirectory = false;
            // A cancel or a path that doesn't exist yet ends the exchange here; only an existing
            // path leads to the alert.
            if (!chosen || !FileManager::defaultManager()->fileExists(chosen->path(), &isDirectory))
                return done(chosen ? std::optional(std::vector<URL>{*chosen}) : std::nullopt);
            platform::PresentedAlert replace;
            auto name = chosen->lastPathComponent();
            replace.messageText = "\u201C" + name + "\u201D already exists. Do you want to replace it?";
            replace.informativeText = "A file or folder with the same name already exists in the folder " +
                                      chosen->deletingLastPathComponent().lastPathComponent() +
                                      ". Replacing it will overwrite its current contents.";
            replace.buttons = {{"Cancel", "\r", false}, {"Replace", "", true}};
            replace.sheetParent = sheetParent;
            NSApplication::shared()->presenter()->presentAlert(
                replace, [self, sheetParent, chosen, done](std::size_t button) {
                    // The index follows the order of the buttons above: 0 is Cancel, 1 is Replace.
                    // Declining doesn't cancel the panel but starts the choice over, with a
                    // request built from the panel's current settings.
                    if (button == 1)
                        return done(std::vector<URL>{*chosen});
                    self->choose(sheetParent, done);
                });
        });
}

void NSSavePanel::beginSheetModal(const std::shared_ptr<NSWindow>& window,
                                  std::function<void(NSModalResponse)> handler) {
    platform::assertMainThread();
    auto self = std::static_pointer_cast<NSSavePanel>(shared_from_this());
    choose(window, [self, handler = std::move(handler)](auto chosen) {
        self->_urls = chosen.value_or(std::vector<URL>{});
        auto response = chosen ? NSModalResponseOK : NSModalResponseCancel;
        // The handler is queued rather than called, so it doesn't run inside beginSheetModal()
        // even if the chooser answers at once.
        if (handler)
            DispatchQueue::main().async([handler, response] { handler(response); });
    });
}

NSModalResponse NSSavePanel::runChoiceModally() {
    platform::assertMainThread();
    // Shared between this loop and the callback; it stays empty until there is an answer, which
    // tells waiting apart from a cancel.
    auto response = std::make_shared<std::optional<NSModalResponse>>();
    auto self = std::static_pointer_cast<NSSavePanel>(shared_from_this());
    choose(nullptr, [self, response](auto chosen) {
        self->_urls = chosen.value_or(std::vector<URL>{});
        *response = chosen ? NSModalResponseOK : NSModalResponseCancel;
    });
    // If the chooser answered during choose(), the loop is skipped. Otherwise each pass gives the
    // run loop a limit of 0.05 seconds before the response is checked again.
    while (!*response)
        NSRunLoop::main().run(NSRunLoop::Mode::modalPanel, Date::now() + 0.05);
    return **response;
}

NSModalResponse NSSavePanel::runModal() {
    return runChoiceModally();
}
