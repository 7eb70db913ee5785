/*
 * Starts desktop entries through the installed launcher or else platform::DesktopEntry, and
 * diverts launchable files to the file manager.
 */
#include <AppKit/NSWorkspace.h>

#include <AppKit/DesktopEntry.h>

#include <Foundation/Log.h>

void NSWorkspace::setApplicationLauncher(ApplicationLauncher launcher) {
    _applicationLauncher = std::move(launcher);
}

bool NSWorkspace::launchDesktopEntry(const std::vector<URL>& files, const URL& desktopEntry) {
    if (_applicationLauncher)
        return _applicationLauncher(desktopEntry, files);
    if (platform::DesktopEntry::launch(desktopEntry.path(), files))
        return true;
    NSLog("The application of " + desktopEntry.path() + " could not be started");
    return false;
}

bool NSWorkspace::revealsInsteadOfRunning(const URL& url) {
    if (!url.isFileURL() || !platform::DesktopEntry::isLaunchableFile(url.path()))
        return false;
    NSLog("Not opening " + url.path() + ": it is a program, so it is shown in the file manager instead");
    // The result of showing the file is not looked at: true means the URL must not go on to the
    // desktop opener, even when no file manager came up.
    activateFileViewerSelecting({url});
    return true;
}
