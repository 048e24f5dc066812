#pragma once
// MainController: the host's services that plug-ins call, held by every Function and view.
//
// The base class is the model's side of those services (objects, copies) with progress, alerts
// and data files as overridable hooks that do nothing. The command line host and the test
// recorder override the hooks. Threads: called on the thread that runs the plug-in.

#include <string>
#include <string_view>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena {

class DataFile;
using DataFileRef = std::shared_ptr<DataFile>;

class MainController {
public:
    virtual ~MainController();

    // -- Progress ---------------------------------------------------------------------------
    // A task title for a determinate progress (0 to 100), or for one without a value.
    virtual void setProgressTask(const std::string& title);
    virtual void setIndeterminateProgressTask(const std::string& title);
    // true shows the progress display, false hides it.
    virtual void displayProgress(bool show);
    // A percentage from 0 to 100, as a 32-bit float.
    virtual void setProgress(float percent);

    // Shows text to the user. The plug-in returns without done afterwards.
    virtual void presentAlertWithText(const std::string& text);

    // -- Objects ----------------------------------------------------------------------------
    // A new, empty object of the model class named ("CorvenaObject", "Envelope", "DataFile");
    // an unknown name gives a plain "CorvenaObject". pool is unused (pass nullptr).
    virtual ObjectRef newObjectOfClassNamedInPool(std::string_view className, void* pool);
    // The controller of a new deep copy of controller's content; null for a null controller.
    // pool is unused (pass nullptr).
    virtual ControllerRef controllerForCopyOfCorvenaObjectControllerInPool(const ControllerRef& controller, void* pool);

    // A data file chosen by the user, or null when there is none. The base answers null.
    virtual DataFileRef openNewDataFile();

    // Asks the host to widen (or narrow) every layer of the editor to width. The base ignores it.
    virtual void resizeViewsForWidth(float width);
};

// A MainController that does nothing with progress and alerts; for hosts without a display.
MainController& silentMainController();

}  // namespace corvena
