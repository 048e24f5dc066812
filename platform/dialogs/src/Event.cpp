/*
 * Makes mouse-down events, raising a count such as 0 to 1.
 */
#include "platform/dialogs/Event.h"

namespace ns {

NSEvent NSEvent::mouseEventWithLocationClickCount(NSPoint location, int clickCount) {
    return NSEvent(location, clickCount < 1 ? 1 : clickCount);
}

}  // namespace ns
