#pragma once

#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesBaseViewController.h"

// The window-based custom-integrations settings pane.
class QXCustomIntegrationsPreferencesViewController final : public QXCustomIntegrationsPreferencesBaseViewController {};
