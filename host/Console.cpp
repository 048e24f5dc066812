#include "Console.h"
#include "Messages.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

#include <fmt/format.h>

namespace corvena::host {

namespace {

// How long work goes on before its line shows, and how often the line is redrawn.
constexpr auto kDelay = std::chrono::milliseconds(1000);
constexpr auto kRedraw = std::chrono::milliseconds(200);
constexpr std::size_t kBarWidth = 24;

std::size_t terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace

ConsoleMainController::~ConsoleMainController() {
    {
        // Set under the mutex, so drawLoop() sees it after its wait and draws nothing over the
        // erased line. The lock ends before join(), because the thread needs the mutex to leave
        // that wait.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        clearLine();
    }
    wake_.notify_all();
    if (drawer_.joinable()) drawer_.join();
}

bool ConsoleMainController::showing() const { return !quiet_ && ::isatty(STDERR_FILENO); }

// At 80 columns a bar's tail takes 32 characters, which leaves 47 for the title: a longer one is
// cut to 44 and "...". At 50 percent 12 of the 24 cells are filled; rounding down keeps the last
// cell open until 100.
std::string ConsoleMainController::progressLine(const std::string& title, int percent, long seconds, std::size_t columns) {
    std::string tail;
    if (percent >= 0) {
        const auto filled = static_cast<std::size_t>(std::clamp(percent, 0, 100)) * kBarWidth / 100;
        tail = fmt::format(" [{}{}] {:3d}%", std::string(filled, '#'), std::string(kBarWidth - filled, '.'), std::clamp(percent, 0, 100));
    } else {
        tail = fmt::format(" {} s", seconds);
    }
    // One character short of the width, so the cursor never wraps onto a new line.
    const std::size_t room = columns > tail.size() + 1 ? columns - tail.size() - 1 : 0;
    std::string head = title;
    if (head.size() > room) head = room > 3 ? head.substr(0, room - 3) + "..." : head.substr(0, room);
    return head + tail;
}

// busySince_ moves on the step from idle to working, so a plug-in task shown inside a host task
// does not restart the delay. The thread stays through idle times; drawLoop() skips its turns
// while busy_ is false.
void ConsoleMainController::activate() {
    const bool working = pluginShows_ || hostTask_;
    if (working && !busy_) busySince_ = Clock::now();
    busy_ = working;
    if (!working || drawer_.joinable() || !showing()) return;
    drawer_ = std::thread([this] { drawLoop(); });
}

void ConsoleMainController::clearLine() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

std::string ConsoleMainController::lineNow() {
    const auto now = Clock::now();
    const auto secondsSince = [&](Clock::time_point since) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - since).count());
    };
    if (pluginShows_) {
        const int percent = determinate_ ? percent_.load(std::memory_order_relaxed) : -1;
        return progressLine(title_, percent, secondsSince(pluginSince_), terminalColumns());
    }
    if (hostTask_) {
        // 3 of 8 gives 37; a total of 0, which beginHostTask() sets, gives -1 and so the seconds.
        const int percent = hostTotal_ > 0 ? static_cast<int>(100.0 * static_cast<double>(hostDone_) / static_cast<double>(hostTotal_)) : -1;
        return progressLine(hostTitle_, percent, secondsSince(hostSince_), terminalColumns());
    }
    return {};
}

// Holds the mutex except while it waits, so a line is printed whole between two calls of
// writeLine(). drawn_ is tested beside shown because the same text must be printed again after
// clearLine().
void ConsoleMainController::drawLoop() {
    std::unique_lock lock(mutex_);
    std::string shown;
    while (!stopping_) {
        wake_.wait_for(lock, kRedraw);
        if (stopping_) break;
        if (!busy_ || Clock::now() - busySince_ < kDelay) continue;
        const std::string line = lineNow();
        if (line.empty() || (drawn_ && line == shown)) continue;
        std::fprintf(stderr, "\r\033[K%s", printable(line).c_str());
        std::fflush(stderr);
        drawn_ = true;
        shown = line;
    }
}

void ConsoleMainController::setSubject(std::string subject) {
    std::lock_guard lock(mutex_);
    subject_ = std::move(subject);
}

// Copies the state and calls outside the lock: mutex_ is not recursive, so a listener that called
// note() would otherwise deadlock.
void ConsoleMainController::tellListener() {
    if (!progressListener) return;
    std::string title;
    bool shown = false, determinate = true;
    {
        std::lock_guard lock(mutex_);
        title = title_;
        shown = pluginShows_;
        determinate = determinate_;
    }
    progressListener(title, determinate ? percent_.load(std::memory_order_relaxed) : -1, shown);
}

void ConsoleMainController::setProgressTask(const std::string& title) {
    {
        std::lock_guard lock(mutex_);
        title_ = title;
        determinate_ = true;
        // Drops the percent of the task before, so the line shows seconds until the first
        // setProgress().
        percent_.store(-1, std::memory_order_relaxed);
        pluginSince_ = Clock::now();
    }
    tellListener();
}

void ConsoleMainController::setIndeterminateProgressTask(const std::string& title) {
    {
        std::lock_guard lock(mutex_);
        title_ = title;
        determinate_ = false;
        pluginSince_ = Clock::now();
    }
    tellListener();
}

void ConsoleMainController::displayProgress(bool show) {
    {
        std::lock_guard lock(mutex_);
        if (show && !pluginShows_) pluginSince_ = Clock::now();
        pluginShows_ = show;
        if (!show) clearLine();
        activate();
    }
    tellListener();
}

void ConsoleMainController::setProgress(float percent) {
    // Called per event: only the whole percent is kept; the drawing thread reads it, and a
    // listener hears of it when it changes.
    const int whole = std::isfinite(percent) ? static_cast<int>(percent) : 0;
    if (!progressListener) {
        percent_.store(whole, std::memory_order_relaxed);
        return;
    }
    // 12.2 followed by 12.9 stays 12 and calls nothing; 13.0 calls once.
    if (percent_.exchange(whole, std::memory_order_relaxed) != whole) tellListener();
}

void ConsoleMainController::beginHostTask(const std::string& title) {
    std::lock_guard lock(mutex_);
    hostTitle_ = title;
    hostDone_ = hostTotal_ = 0;
    // Beginning again without endHostTask() changes the title and count but lets the time run on.
    if (!hostTask_) hostSince_ = Clock::now();
    hostTask_ = true;
    activate();
}

void ConsoleMainController::countHostTask(std::size_t done, std::size_t total) {
    std::lock_guard lock(mutex_);
    hostDone_ = done;
    hostTotal_ = total;
}

void ConsoleMainController::endHostTask() {
    std::lock_guard lock(mutex_);
    hostTask_ = false;
    if (!pluginShows_) clearLine();
    activate();
}

void ConsoleMainController::presentAlertWithText(const std::string& text) {
    alerts_.push_back(text);
    if (!alertsShown_) return;
    writeLine(false, text);
    if (alertFollower) alertFollower(text);
}

void ConsoleMainController::note(const std::string& text) { writeLine(true, text); }

void ConsoleMainController::printLine(const std::string& line) { writeLine(false, line); }

void ConsoleMainController::writeLine(bool headed, const std::string& text) {
    std::lock_guard lock(mutex_);
    clearLine();
    ++linesWritten_;
    if (!subject_.empty())
        std::cerr << "corvena: " << printable(subject_) << ": " << printable(text) << "\n";
    else
        std::cerr << (headed ? "corvena: " : "") << printable(text) << "\n";
}

void ConsoleMainController::resizeViewsForWidth(float width) { requestedWidth_ = width; }

DataFileRef ConsoleMainController::openNewDataFile() { return dataFileProvider ? dataFileProvider() : nullptr; }

}  // namespace corvena::host
