/*
 * Passes a line to syslog and then to the registered sinks, in the order they were added, with one
 * process-wide state behind all the functions; a holding capture diverts lines into its own list
 * until it is destroyed.
 */
#include "platform/text/Log.h"

#include <syslog.h>

#include <utility>
#include <vector>

namespace ns {
namespace {

struct Sinks {
    std::vector<std::pair<int, LogSink>> sinks;
    int nextToken = 1;
    bool systemLog = true;
    bool opened = false;
    std::vector<std::string>* heldBackBy = nullptr;  // the holding capture's lines
};

Sinks& sinks() {
    static Sinks s;
    return s;
}

}  // namespace

int addLogSink(LogSink sink) {
    auto& s = sinks();
    const int token = s.nextToken++;
    s.sinks.emplace_back(token, std::move(sink));
    return token;
}

void removeLogSink(int token) {
    auto& list = sinks().sinks;
    std::erase_if(list, [token](const auto& entry) { return entry.first == token; });
}

void setSystemLogEnabled(bool enabled) { sinks().systemLog = enabled; }

void logLine(const std::string& line) {
    auto& s = sinks();
    // Returning here keeps the line from the sinks too, the capture's own included, so it is
    // stored once.
    if (s.heldBackBy) {
        s.heldBackBy->push_back(line);
        return;
    }
    if (s.systemLog) {
        if (!s.opened) {
            openlog("corvena", LOG_PID, LOG_USER);
            s.opened = true;
        }
        syslog(LOG_NOTICE, "%s", line.c_str());
    }
    // A sink may add or remove sinks; walk a copy.
    const auto current = s.sinks;
    for (const auto& entry : current) entry.second(line);
}

LogCapture::LogCapture(bool holdBack)
    : token_(addLogSink([this](const std::string& line) { lines_.push_back(line); })), holdBack_(holdBack) {
    if (holdBack_) sinks().heldBackBy = &lines_;
}
LogCapture::~LogCapture() {
    removeLogSink(token_);
    // A holding capture made later has put its own list here, and that one must stay in force.
    if (holdBack_ && sinks().heldBackBy == &lines_) sinks().heldBackBy = nullptr;
}

}  // namespace ns
