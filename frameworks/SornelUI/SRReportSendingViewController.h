#pragma once

#include <AppKit/NSViewController.h>

// The base of the support dialog's panes that send a report to the maker.
class SRReportSendingViewController : public NSViewController {};
