#pragma once

#include <AppKit/NSRunningApplication.h>
#include <Foundation/PropertyList.h>
#include <Foundation/URL.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Where the list of running applications comes from.
class RunningApplicationsSource {
public:
    virtual ~RunningApplicationsSource() = default;
    virtual std::vector<std::shared_ptr<NSRunningApplication>> runningApplications() const = 0;
};

// The production source: this user's processes that the desktop started as applications.
// Desktops that follow the systemd convention run each launched application in a unit
// named after its desktop-file identifier ("app-gnome-org.example.Viewer-1234.scope",
// "app-flatpak-com.example.Tool-99.scope"); that identifier is the bundle identifier,
// one entry per unit. Processes outside such units are not listed.
class ProcRunningApplicationsSource final : public RunningApplicationsSource {
public:
    std::vector<std::shared_ptr<NSRunningApplication>> runningApplications() const override;

    // The application identifier in one line of /proc/<pid>/cgroup, if it names one.
    static std::optional<std::string> applicationIdentifier(std::string_view cgroupLine);
};

} // namespace platform

// The desktop.
class NSImage;

class NSWorkspace {
public:
    static const std::shared_ptr<NSWorkspace>& shared();

    std::vector<std::shared_ptr<NSRunningApplication>> runningApplications() const;

    const std::shared_ptr<platform::RunningApplicationsSource>& runningApplicationsSource() const {
        return _source;
    }
    void setRunningApplicationsSource(std::shared_ptr<platform::RunningApplicationsSource> source);

    // Opens a URL as the desktop does. A scheme that the application declares in its
    // Info.plist (CFBundleURLTypes, CFBundleURLSchemes) reaches the application: its running
    // instance, or a new one started with the URL (platform::LaunchServices). Every other
    // URL goes to the desktop's opener. False when nothing took it.
    bool open(const URL& url);
    // Opens the URLs with the application, whatever their scheme.
    bool openWithApplication(const std::vector<URL>& urls);

    // How an open goes: whether the application that takes the URLs comes forward.
    struct OpenConfiguration {
        bool activates = true;
    };
    // As open(url), under the configuration. A URL whose scheme this program does not
    // declare but one of this system's applications does (urlForApplication) goes to
    // that application.
    bool open(const URL& url, const OpenConfiguration& configuration);
    // Opens the URLs, in one message, with the application whose executable is at
    // `withApplicationAt`: its running instance, found by the identifier it runs under or
    // else the one its Info.plist names, or else a new one started with them.
    bool open(const std::vector<URL>& urls, const URL& withApplicationAt,
              const OpenConfiguration& configuration);
    // A desktop entry at `withApplicationAt` (".desktop") is started with the files as its
    // arguments instead, through the application launcher.
    using ApplicationLauncher = std::function<bool(const URL& desktopEntry, const std::vector<URL>& files)>;
    // Production: the entry's command line, run without a shell (platform::DesktopEntry).
    void setApplicationLauncher(ApplicationLauncher launcher);
    // The file URL of the executable that would open the URL: the desktop's default for the
    // URL's scheme (x-scheme-handler), else the application beside this program, else
    // $TAVRO_APPLICATION_PATH, each of the last two only when its Info.plist declares the
    // scheme. Nothing when none does.
    std::optional<URL> urlForApplication(const URL& toOpen) const;
    // The schemes the application declares, in lower case.
    std::set<std::string> applicationURLSchemes() const;

    // Opens what the application does not (web pages in the browser). Production: xdg-open.
    using DesktopOpener = std::function<bool(const URL&)>;
    void setDesktopOpener(DesktopOpener opener);

    // Shows the file selected in the file manager; `rootFullPath` is not used by desktop
    // file managers. False when the file does not exist or nothing showed it.
    bool selectFile(const std::string& fullPath, const std::string& rootFullPath);
    // Shows a file in the file manager. Production: the desktop's file-manager service,
    // else the file's folder through the desktop opener.
    using FileViewer = std::function<bool(const std::string& path)>;
    void setFileViewer(FileViewer viewer);
    // Shows each file selected in the file manager, through selectFile().
    void activateFileViewerSelecting(const std::vector<URL>& fileURLs);

    // The icon the desktop shows for the file: an image of 32 × 32 points that stands for
    // the file (its fileURL), whether or not the file exists.
    std::shared_ptr<NSImage> icon(const std::string& fullPath) const;

    NSWorkspace();

private:
    bool launchDesktopEntry(const std::vector<URL>& files, const URL& desktopEntry);
    // A program among downloaded files is never started by opening it: it is shown in the
    // file manager instead. True when the URL named one.
    bool revealsInsteadOfRunning(const URL& url);
    bool openWithDesktop(const URL& url);
    bool openWithApplication(const std::vector<URL>& urls, const OpenConfiguration& configuration);
    bool openWithApplicationAt(const std::vector<URL>& urls, const std::string& executable,
                               const PropertyListValue::Dictionary& info,
                               const OpenConfiguration& configuration, bool runningFirst);

    std::shared_ptr<platform::RunningApplicationsSource> _source;
    DesktopOpener _desktopOpener;
    FileViewer _fileViewer;
    ApplicationLauncher _applicationLauncher;
};
