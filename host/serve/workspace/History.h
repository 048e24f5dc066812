#pragma once
// A document's undo history: the compact texts it had before each edit (undo) and after each
// step back (redo), the latest last, at most a number of bytes of them together. Past the cap
// the oldest steps go, and the note says so. Each step keeps a label of the edit it takes back
// ("move", "colour", "run SlideGradient"): what the page's Undo and Redo buttons name.
//
//     History history(32u << 20);
//     history.record(compactText(*document), "move");   // before an edit
//     const std::string earlier = history.undo(name, compactText(*document));   // the text to restore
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
    explicit History(std::size_t capBytes) : cap_(capBytes) {}

    // One step: before is the text before an edit. The redo steps go; past the cap, the oldest
    // undo steps go and the note says how many.
    void record(std::string before, std::string label = {});
    // One step back: now (the text as it stands) goes onto redo, and the text to restore is
    // answered. Failure (Usage, name) "nothing to undo" when there is none.
    std::string undo(const std::string& name, std::string now);
    // One step forward again, the other way round ("nothing to redo").
    std::string redo(const std::string& name, std::string now);

    // The label of the step undo (redo) would take: "" when there is none.
    const std::string& undoLabel() const { return undo_.empty() ? none_ : undo_.back().label; }
    const std::string& redoLabel() const { return redo_.empty() ? none_ : redo_.back().label; }

    std::size_t undoSteps() const { return undo_.size(); }
    std::size_t redoSteps() const { return redo_.size(); }
    std::size_t bytes() const { return bytes_; }
    std::size_t cap() const { return cap_; }
    // Why steps are missing ("" until the cap dropped some).
    const std::string& note() const { return note_; }

private:
    // A text and the label of the edit between it and the text beside it.
    struct Step {
        std::string text, label;
    };
    // The text on top of from is answered, now goes onto to with the same label.
    std::string step(std::deque<Step>& from, std::deque<Step>& to, const std::string& name, std::string now, const char* what);

    std::size_t cap_;
    std::deque<Step> undo_, redo_;  // the latest last
    std::string none_;
    std::size_t bytes_ = 0;
    std::string note_;
};

}  // namespace corvena::host::serve
