#pragma once
// The command's main controller at a console: alerts and the host's notes on standard error, and
// one progress line, rewritten in place, for work that lasts.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CorvenaApi/MainController.h"

namespace corvena::host {

// The progress line shows only when standard error is a terminal and the command is not quiet,
// and only once the work has lasted about a second (shorter work leaves no trace). It shows a
// plug-in's task while the plug-in displays one: a bar where it reports a percentage, else the
// time gone by; otherwise the host's own task (reading, running, writing, the documents of a
// batch): a bar where it counts its work, else the time. A thread of its own redraws the line a
// few times a second, so work that reports nothing still shows that it goes on; the hooks the
// plug-ins call per event only store a number.
class ConsoleMainController : public MainController {
public:
    ConsoleMainController() = default;
    ~ConsoleMainController() override;
    ConsoleMainController(const ConsoleMainController&) = delete;
    ConsoleMainController& operator=(const ConsoleMainController&) = delete;

    void setQuiet(bool quiet) { quiet_ = quiet; }
    // Whether an alert is also printed on standard error (on by default); off, it is only
    // recorded in alerts(), as for corvena check's fixture runs.
    void setAlertsShown(bool shown) { alertsShown_ = shown; }
    // The document that alerts and notes belong to (a batch run names it at their head); "" for
    // none.
    void setSubject(std::string subject);

    void setProgressTask(const std::string& title) override;
    void setIndeterminateProgressTask(const std::string& title) override;
    void displayProgress(bool show) override;
    void setProgress(float percent) override;
    void presentAlertWithText(const std::string& text) override;
    void resizeViewsForWidth(float width) override;
    // The file dataFileProvider answers (the run command's --data-file, or a path asked at the
    // terminal); null without a provider.
    DataFileRef openNewDataFile() override;
    std::function<DataFileRef()> dataFileProvider;
    // Told each change of a plug-in's progress, on the thread that made it: the task's title, its
    // whole percent (-1 before the first, or for a task without one) and whether it shows; quiet
    // or not (corvena serve passes it to the page). Set before the work starts.
    std::function<void(const std::string& title, int percent, bool shown)> progressListener;
    // Told each alert once it is shown, for a line of the host's that follows it (the step that
    // would mend the input); unset: nothing follows.
    std::function<void(const std::string& alert)> alertFollower;

    // The host's own task, shown when no plug-in shows one: timed, or counted once count is
    // called (done of total). endHostTask clears it.
    void beginHostTask(const std::string& title);
    void countHostTask(std::size_t done, std::size_t total);
    void endHostTask();

    // "corvena: TEXT" (with the subject, "corvena: SUBJECT: TEXT") on standard error, the
    // progress line cleared first.
    void note(const std::string& text);
    // line as it stands on standard error (after "corvena: SUBJECT: " with a subject), the
    // progress line cleared first: the plug-ins' log.
    void printLine(const std::string& line);

    // The lines note and printLine have written (and the alerts shown): the demo tells a step
    // that said something from one that said nothing.
    std::size_t linesWritten() const { return linesWritten_.load(); }

    // Alerts shown since the last clear.
    const std::vector<std::string>& alerts() const { return alerts_; }
    void clearAlerts() { alerts_.clear(); }
    // The last width asked for by resizeViewsForWidth, or 0.
    float requestedWidth() const { return requestedWidth_; }
    void clearRequestedWidth() { requestedWidth_ = 0; }

    // The line shown for a task: its title and a bar of percent (0 to 100), or the seconds gone
    // by when percent is below 0; cut to columns characters.
    static std::string progressLine(const std::string& title, int percent, long seconds, std::size_t columns);

private:
    using Clock = std::chrono::steady_clock;
    bool showing() const;
    // Under mutex_: starts the thread that draws (once, when showing), notes the start of work.
    void activate();
    void clearLine();  // under mutex_
    // text on its own line of standard error, after "corvena: SUBJECT: " with a subject, else
    // after "corvena: " when headed.
    void writeLine(bool headed, const std::string& text);
    void drawLoop();
    void tellListener();
    std::string lineNow();  // under mutex_

    bool quiet_ = false;
    bool alertsShown_ = true;
    std::string subject_;
    float requestedWidth_ = 0;
    std::vector<std::string> alerts_;

    std::atomic<std::size_t> linesWritten_{0};
    std::mutex mutex_;  // what follows, and standard error while the line is drawn
    bool pluginShows_ = false;
    bool determinate_ = true;
    std::string title_;
    Clock::time_point pluginSince_{};
    bool hostTask_ = false;
    std::string hostTitle_;
    std::size_t hostDone_ = 0, hostTotal_ = 0;
    Clock::time_point hostSince_{};
    Clock::time_point busySince_{};  // the start of the work now shown, for the delay
    bool busy_ = false;
    bool drawn_ = false;             // a progress line stands on standard error
    std::atomic<int> percent_{-1};
    bool stopping_ = false;
    std::condition_variable wake_;
    std::thread drawer_;
};

}  // namespace corvena::host
