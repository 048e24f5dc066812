#pragma once
// The system log stand-in.
//
// NSLog formats its line (platform format strings, Format.h) and hands it to every sink in the
// order they were added. By default there is one sink, syslog(3) under the identity "corvena".
// The command adds a sink that echoes to standard error; tests add a sink that collects lines.
// Thread: call from the thread that runs the plug-ins; sinks are not locked.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/Format.h"

namespace ns {

using LogSink = std::function<void(const std::string& line)>;

// Adds a sink; the returned token removes it again (removeLogSink). Lines logged before a sink
// was added are not replayed.
int addLogSink(LogSink sink);
void removeLogSink(int token);

// Turns the syslog sink on or off (on by default).
void setSystemLogEnabled(bool enabled);

// Writes one line, as it stands, to every sink.
void logLine(const std::string& line);

// Foundation's NSLog: formats the line, then logLine.
template <typename... Args>
void NSLog(std::string_view format, const Args&... args) {
    logLine(stringWithFormat(format, args...));
}

// Collects the lines logged while it lives; for tests that check log lines without scraping.
// With holdBack, the lines go to it alone (not to syslog or the other sinks) while it lives: for
// a check that provokes a log line on purpose.
class LogCapture {
public:
    explicit LogCapture(bool holdBack = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }
private:
    std::vector<std::string> lines_;
    int token_;
    bool holdBack_;
};

}  // namespace ns
