/*
 * Turns each message sent to the main controller into an entry in calls, so a test can check both
 * what was sent and in which order. Progress values and alert texts also go to lists of their own,
 * sparing a test from filtering calls.
 */
#include "CorvenaTesting/RecordingMainController.h"

namespace corvena::test {

void RecordingMainController::setProgressTask(const std::string& title) { calls.push_back({"setProgressTask", title}); }
void RecordingMainController::setIndeterminateProgressTask(const std::string& title) {
    calls.push_back({"setIndeterminateProgressTask", title});
}
void RecordingMainController::displayProgress(bool show) { calls.push_back({"displayProgress", show ? "YES" : "NO"}); }
void RecordingMainController::setProgress(float percent) {
    // The empty braces leave text blank so that percent lands in number, the third member of Call.
    calls.push_back({"setProgress", {}, percent});
    progress.push_back(percent);
}
void RecordingMainController::presentAlertWithText(const std::string& text) {
    calls.push_back({"presentAlertWithText", text});
    alerts.push_back(text);
}
DataFileRef RecordingMainController::openNewDataFile() {
    calls.push_back({"openNewDataFile", {}});
    return nextDataFile;
}
void RecordingMainController::resizeViewsForWidth(float width) { calls.push_back({"resizeViewsForWidth", {}, width}); }

std::vector<std::string> RecordingMainController::names() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.name);
    return out;
}

}  // namespace corvena::test
