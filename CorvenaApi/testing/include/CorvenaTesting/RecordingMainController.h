#pragma once
// A main controller that records every call, in order, for tests.

#include <string>
#include <vector>

#include "CorvenaApi/MainController.h"
#include "CorvenaApi/ModelClasses.h"

namespace corvena::test {

class RecordingMainController : public MainController {
public:
    struct Call {
        std::string name;   // "setProgressTask", "displayProgress", "setProgress", ...
        std::string text;   // title, alert text; "YES"/"NO" for displayProgress
        float number = 0;   // progress percent, width
    };

    void setProgressTask(const std::string& title) override;
    void setIndeterminateProgressTask(const std::string& title) override;
    void displayProgress(bool show) override;
    void setProgress(float percent) override;
    void presentAlertWithText(const std::string& text) override;
    DataFileRef openNewDataFile() override;
    void resizeViewsForWidth(float width) override;

    std::vector<Call> calls;
    std::vector<float> progress;       // every setProgress value
    std::vector<std::string> alerts;   // every alert text
    DataFileRef nextDataFile;          // what openNewDataFile answers
    std::vector<std::string> names() const;  // the call names in order
};

}  // namespace corvena::test
