#include "serve/workspace/History.h"

#include <algorithm>

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "platform/core/Error.h"

namespace corvena::host::serve {

std::string compactText(const CorvenaObject& object) { return writeDocument(object, false); }

History::Step History::between(const std::string& from, const std::string& to, std::string label) {
    const std::size_t shorter = std::min(from.size(), to.size());
    const auto start = std::mismatch(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(shorter), to.begin());
    const std::size_t head = static_cast<std::size_t>(start.first - from.begin());
    // The common end, within what the common start left of the shorter.
    const std::size_t room = shorter - head;
    const auto end = std::mismatch(from.rbegin(), from.rbegin() + static_cast<std::ptrdiff_t>(room), to.rbegin());
    const std::size_t tail = static_cast<std::size_t>(end.first - from.rbegin());
    return {head, from.substr(head, from.size() - head - tail), to.substr(head, to.size() - head - tail), std::move(label)};
}

std::string History::across(const Step& step, const std::string& text, bool forward) {
    std::string other = text;
    other.replace(step.at, (forward ? step.before : step.after).size(), forward ? step.after : step.before);
    return other;
}

void History::dropPastCap() {
    int dropped = 0;
    while (bytes_ > cap_ && !undo_.empty()) {
        bytes_ -= undo_.front().bytes();
        undo_.pop_front();
        ++dropped;
    }
    if (dropped > 0)
        note_ = fmt::format("undo keeps at most {} MiB of changes per document: the oldest {} dropped", cap_ >> 20,
                            dropped == 1 ? std::string("step was") : fmt::format("{} steps were", dropped));
}

void History::restate(std::string now) {
    if (now == current_) return;
    // The next undo leads from now to the text before its edit; the next redo from now to the
    // text after its.
    if (!undo_.empty()) {
        Step& top = undo_.back();
        bytes_ -= top.bytes();
        top = between(across(top, current_, false), now, std::move(top.label));
        bytes_ += top.bytes();
    }
    if (!redo_.empty()) {
        Step& top = redo_.back();
        bytes_ -= top.bytes();
        top = between(now, across(top, current_, true), std::move(top.label));
        bytes_ += top.bytes();
    }
    current_ = std::move(now);
    dropPastCap();
}

void History::record(std::string after, std::string label) {
    for (const auto& s : redo_) bytes_ -= s.bytes();
    redo_.clear();
    Step step = between(current_, after, std::move(label));
    bytes_ += step.bytes();
    undo_.push_back(std::move(step));
    current_ = std::move(after);
    dropPastCap();
}

const std::string& History::undo(const std::string& name) {
    if (undo_.empty()) throw Failure(ErrorKind::Usage, name, "nothing to undo");
    Step& step = undo_.back();
    current_.replace(step.at, step.after.size(), step.before);
    redo_.push_back(std::move(step));
    undo_.pop_back();
    return current_;
}

const std::string& History::redo(const std::string& name) {
    if (redo_.empty()) throw Failure(ErrorKind::Usage, name, "nothing to redo");
    Step& step = redo_.back();
    current_.replace(step.at, step.before.size(), step.after);
    undo_.push_back(std::move(step));
    redo_.pop_back();
    return current_;
}

}  // namespace corvena::host::serve
