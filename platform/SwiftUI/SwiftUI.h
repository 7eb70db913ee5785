#pragma once

// The declarative views, their properties and their hosting in AppKit.
#include <SwiftUI/Animation.h>
#include <SwiftUI/Binding.h>
#include <SwiftUI/Environment.h>
#include <SwiftUI/NSHostingController.h>
#include <SwiftUI/NSHostingView.h>
#include <SwiftUI/ObservedObject.h>
#include <SwiftUI/State.h>
#include <SwiftUI/View.h>
#include <SwiftUI/Views.h>
