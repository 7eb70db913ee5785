#pragma once

#include <AppKit/NSView.h>

// A table of rows. So far only its place in a view tree.
class NSTableView : public NSView {};
