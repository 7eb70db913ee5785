#pragma once

#include <TavroCore/SuppressedAction.h>

// Records that a question of this type about the link was left unasked. From any thread.
void SuppressedActionsLog(SuppressedAction::ActionType type, const URL& url);
