/*
 * Stamps an unasked question with the current time and passes it to the shared manager.
 */
#include <TavroCore/SuppressedActionsLog.h>

#include <TavroCore/SuppressedActionsLogManager.h>

void SuppressedActionsLog(SuppressedAction::ActionType type, const URL& url) {
    SuppressedActionsLogManager::shared()->record(SuppressedAction{url, type, Date::now()});
}
