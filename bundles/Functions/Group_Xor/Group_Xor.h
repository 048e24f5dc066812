#pragma once
// Group_Xor: the events of "a" that are not in "b", then the events of "b" that are not in "a",
// copied into a new object.

#include "CorvenaApi/ContentSet.h"
#include "CorvenaApi/Function.h"

class Group_Xor final : public corvena::Function {
public:
    std::string summary() const override {
        return "The events of \"a\" not in \"b\", then those of \"b\" not in \"a\"";
    }
    corvena::InputDescriptors inputDescriptors() const override;
    void perform() override;

    // YES when list holds event: some element isEqualTo event. Of a list, by a scan (one
    // question); of a ContentSet made of the list, by one probe of its hashed fingerprints, which
    // is how perform asks of every event (so a run costs the two lists' lengths, not their product).
    bool isCorvenaInArrayOfCorvenas(const corvena::ObjectRef& event, const corvena::ObjectListRef& list) const;
    bool isCorvenaInArrayOfCorvenas(const corvena::ObjectRef& event, const corvena::ContentSet& list) const;

private:
    // Copies every event of from that other does not hold, in from's order.
    void copySurvivors(const corvena::ObjectRef& from, const corvena::ObjectRef& other, const corvena::ObjectRef& output);
};
