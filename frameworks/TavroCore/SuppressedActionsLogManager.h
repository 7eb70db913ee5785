#pragma once

#include <Combine/ObservableObject.h>
#include <TavroCore/SuppressedAction.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The log of what automated mode left unasked. It lives on the main thread: entries
// recorded elsewhere are added there. The changes of one main-loop turn are saved at the
// end of the turn (and at the latest when the application terminates), so that the
// entries of an unattended run are still there at the next launch.
class SuppressedActionsLogManager final : public Combine::ObservableObject,
                                          public std::enable_shared_from_this<SuppressedActionsLogManager> {
public:
    static const std::shared_ptr<SuppressedActionsLogManager>& shared();

    // Oldest first. Main thread.
    const std::vector<SuppressedAction>& list() const;

    // Called after each recorded entry, always on the main thread.
    void setCallback(std::function<void()> callback);

    // Adds the entry on the main thread (at once when called there) and then calls the
    // callback. From any thread.
    void record(SuppressedAction action);
    // Main thread.
    void remove(std::size_t index);
    void clear();

    // Where the log is kept between launches.
    static std::string logFilePath();

    SuppressedActionsLogManager();

private:
    void append(SuppressedAction action);
    void load();
    void scheduleSave();
    void save();

    std::vector<SuppressedAction> _list;
    std::function<void()> _callback;
    bool _saveScheduled = false;
    std::shared_ptr<void> _terminationObservation;
};
