#pragma once
// A mouse event (AppKit's NSEvent, the mouse-down kind only), as a plain value.
//
// The host makes one for each press of the mouse button over a view and hands it to the view's
// mouseDown hook. The location is in the coordinates of the view that receives it (the stand-in
// has no windows to convert from): y grows upward, (0, 0) is the view's lower-left corner.

#include "platform/graphics/Geometry.h"

namespace ns {

class NSEvent {
public:
    // A press at location; clickCount 1 for a single click, 2 for the second press of a double
    // click, and so on. A count below 1 is taken as 1.
    static NSEvent mouseEventWithLocationClickCount(NSPoint location, int clickCount);

    // Where the press happened, in the receiving view's coordinates.
    NSPoint locationInWindow() const { return location_; }
    // How many presses in quick succession this one ends: 1, 2, 3, ...
    int clickCount() const { return clickCount_; }

private:
    NSEvent(NSPoint location, int clickCount) : location_(location), clickCount_(clickCount) {}
    NSPoint location_;
    int clickCount_;
};

}  // namespace ns
