#include "serve/workspace/History.h"

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "platform/core/Error.h"

namespace corvena::host::serve {

std::string compactText(const CorvenaObject& object) { return writeDocument(object, false); }

void History::record(std::string before, std::string label) {
    for (const auto& s : redo_) bytes_ -= s.text.size();
    redo_.clear();
    bytes_ += before.size();
    undo_.push_back({std::move(before), std::move(label)});
    int dropped = 0;
    while (bytes_ > cap_ && !undo_.empty()) {
        bytes_ -= undo_.front().text.size();
        undo_.pop_front();
        ++dropped;
    }
    if (dropped > 0)
        note_ = fmt::format("undo keeps at most {} MiB of snapshots per document: the oldest {} dropped", cap_ >> 20,
                            dropped == 1 ? std::string("step was") : fmt::format("{} steps were", dropped));
}

std::string History::step(std::deque<Step>& from, std::deque<Step>& to, const std::string& name, std::string now, const char* what) {
    if (from.empty()) throw Failure(ErrorKind::Usage, name, std::string("nothing to ") + what);
    Step taken = std::move(from.back());
    from.pop_back();
    std::string text = std::move(taken.text);
    bytes_ += now.size();
    bytes_ -= text.size();
    to.push_back({std::move(now), std::move(taken.label)});
    return text;
}

std::string History::undo(const std::string& name, std::string now) { return step(undo_, redo_, name, std::move(now), "undo"); }

std::string History::redo(const std::string& name, std::string now) { return step(redo_, undo_, name, std::move(now), "redo"); }

}  // namespace corvena::host::serve
