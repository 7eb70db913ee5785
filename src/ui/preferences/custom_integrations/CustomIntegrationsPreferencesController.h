#pragma once

#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesBaseViewController.h"

// The declarative form of the custom-integrations settings pane.
class CustomIntegrationsPreferencesController final : public QXCustomIntegrationsPreferencesBaseViewController {};
