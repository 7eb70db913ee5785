#pragma once

#include <AppKit/NSViewController.h>

// The support dialog's pane that points the user to the help.
class SRShowHelpSupportViewController : public NSViewController {};
