/*
 * Keeps one process-wide set of hooks through which tests watch and steer the audio code: a trace
 * sink, failures to inject, and an edit applied to formats. The functions in detail consult the
 * hooks, those in testing install and clear them, and both sides lock the same mutex. The sink and
 * the format edit run while that mutex is held, so neither may call a function here that takes it.
 */
#include <algorithm>
#include <map>

#include "Internal.h"

namespace at {
namespace detail {

std::atomic<int> liveFiles{0}, liveQueues{0}, liveURLs{0};

namespace {

struct Hooks {
    std::mutex mutex;
    testing::Trace trace;
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, OSStatus, std::less<>> failures;
    std::function<void(AudioStreamBasicDescription&)> formatEdit;
};

Hooks& hooks() {
    static Hooks h;
    return h;
}

std::atomic<bool> tracingOn{false};

}  // namespace

bool tracing() { return tracingOn.load(std::memory_order_relaxed); }

void trace(const char* operation, const void* object, double value, std::int64_t first, std::int64_t count) {
    // With no capture installed, a trace costs one relaxed load: no clock read and no lock.
    if (!tracing()) return;
    auto& h = hooks();
    testing::TraceRecord record;
    record.operation = operation;
    record.object = object;
    record.value = value;
    record.first = first;
    record.count = count;
    record.thread = std::this_thread::get_id();
    record.time = clockNow();
    std::lock_guard lock(h.mutex);
    // The flag was read without the lock, so the capture may have gone since; the sink is tested
    // again here.
    if (h.trace) h.trace(record);
}

std::optional<OSStatus> takeInjectedFailure(std::string_view operation) {
    auto& h = hooks();
    std::lock_guard lock(h.mutex);
    if (h.failures.empty()) return std::nullopt;
    auto it = h.failures.find(operation);
    if (it == h.failures.end()) return std::nullopt;
    const OSStatus status = it->second;
    // Erased as it is taken, so one failNext answers one call.
    h.failures.erase(it);
    return status;
}

void editFormat(AudioStreamBasicDescription& format) {
    auto& h = hooks();
    std::lock_guard lock(h.mutex);
    if (h.formatEdit) h.formatEdit(format);
}

}  // namespace detail

namespace testing {

struct TraceCapture::Shared {
    std::mutex mutex;
    std::vector<TraceRecord> records;
};

TraceCapture::TraceCapture() : shared_(std::make_shared<Shared>()) {
    auto& h = detail::hooks();
    std::lock_guard lock(h.mutex);
    // The sink shares ownership of the records, so they exist for as long as it can be called.
    h.trace = [shared = shared_](const TraceRecord& r) {
        std::lock_guard inner(shared->mutex);
        shared->records.push_back(r);
    };
    detail::tracingOn = true;
}

TraceCapture::~TraceCapture() {
    auto& h = detail::hooks();
    std::lock_guard lock(h.mutex);
    // Clears whichever sink is installed, so captures must not overlap in time.
    h.trace = nullptr;
    detail::tracingOn = false;
}

std::vector<TraceRecord> TraceCapture::records() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->records;
}

std::vector<TraceRecord> TraceCapture::of(std::string_view operation) const {
    std::vector<TraceRecord> out;
    for (const auto& r : records())
        if (r.operation == operation) out.push_back(r);
    return out;
}

void failNext(std::string_view operation, OSStatus status) {
    auto& h = detail::hooks();
    std::lock_guard lock(h.mutex);
    // A second failure for the same operation replaces the first; they do not queue up.
    h.failures[std::string(operation)] = status;
}

void setFormatEdit(std::function<void(AudioStreamBasicDescription&)> edit) {
    auto& h = detail::hooks();
    std::lock_guard lock(h.mutex);
    h.formatEdit = std::move(edit);
}

void resetInjections() {
    auto& h = detail::hooks();
    std::lock_guard lock(h.mutex);
    h.failures.clear();
    h.formatEdit = nullptr;
}

int liveAudioFiles() { return detail::liveFiles.load(); }
int liveAudioQueues() { return detail::liveQueues.load(); }
int liveURLs() { return detail::liveURLs.load(); }

}  // namespace testing
}  // namespace at
