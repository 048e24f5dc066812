#pragma once
// A document's undo history: the text it has now, and each edit as the change between the text
// before and after it (the bytes that differ, at their place), the latest last, at most a number
// of bytes of changes together. A step back or forward patches the text now, so it restores the
// exact text the document had, at the cost of the bytes the edit changed (a move of one
// breakpoint keeps bytes of the order of the event, not the document). Past the cap the oldest
// steps go, and the note says so. Each step keeps a label of the edit it takes back ("move",
// "colour", "run SlideGradient"): what the page's Undo and Redo buttons name.
//
//     History history(32u << 20, compactText(*document));   // the text as read
//     history.record(compactText(*document), "move");          // after an edit
//     const std::string& earlier = history.undo(name);         // the text to restore
//
// Texts alone: the document they belong to is the caller's.

#include <cstddef>
#include <deque>
#include <string>

namespace corvena {
class CorvenaObject;
}

namespace corvena::host::serve {

// A document's text as its history keeps it and as edits are compared: compact JSON.
std::string compactText(const CorvenaObject& object);

class History {
public:
    explicit History(std::size_t capBytes, std::string current = {}) : cap_(capBytes), current_(std::move(current)) {}

    // The text as it stands (after the latest edit, undo or redo, or as restated).
    const std::string& current() const { return current_; }
    // The text changed outside the history (showing a document may reorder it): now is the text
    // it has. The steps next to it (the next undo's, the next redo's) are made to lead from and
    // to now, as if now had been the text they were taken at. Nothing when now is current.
    void restate(std::string now);
    // One edit: after is the text now. The redo steps go; past the cap, the oldest undo steps
    // go and the note says how many.
    void record(std::string after, std::string label = {});
    // One step back: the text to restore (current from then on). Failure (Usage, name) "nothing
    // to undo" when there is none.
    const std::string& undo(const std::string& name);
    // One step forward again ("nothing to redo").
    const std::string& redo(const std::string& name);

    // The label of the step undo (redo) would take: "" when there is none.
    const std::string& undoLabel() const { return undo_.empty() ? none_ : undo_.back().label; }
    const std::string& redoLabel() const { return redo_.empty() ? none_ : redo_.back().label; }

    std::size_t undoSteps() const { return undo_.size(); }
    std::size_t redoSteps() const { return redo_.size(); }
    // The bytes the steps keep: each step's bytes of the text before and after it that differ.
    std::size_t bytes() const { return bytes_; }
    std::size_t cap() const { return cap_; }
    // Why steps are missing ("" until the cap dropped some).
    const std::string& note() const { return note_; }

private:
    // One edit: the text before it held `before` at `at` where the text after it holds `after`,
    // the rest alike.
    struct Step {
        std::size_t at = 0;
        std::string before, after, label;
        std::size_t bytes() const { return before.size() + after.size(); }
    };
    // The step from text from to text to: their common start and end left out.
    static Step between(const std::string& from, const std::string& to, std::string label);
    // The text on the other side of step from text (the text after it when forward).
    static std::string across(const Step& step, const std::string& text, bool forward);
    void dropPastCap();

    std::size_t cap_;
    std::string current_;
    std::deque<Step> undo_, redo_;  // the latest last
    std::string none_;
    std::size_t bytes_ = 0;
    std::string note_;
};

}  // namespace corvena::host::serve
