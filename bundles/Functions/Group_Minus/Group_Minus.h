#pragma once
// Group_Minus: the events of "minuend" that are not in "substrahend", copied into a new object
// in the minuend's order.

#include "CorvenaApi/ContentSet.h"
#include "CorvenaApi/Function.h"

class Group_Minus final : public corvena::Function {
public:
    std::string summary() const override {
        return "The events of \"minuend\" that are not in \"substrahend\", in the minuend's order";
    }
    corvena::InputDescriptors inputDescriptors() const override;
    void perform() override;

    // YES when list holds event: some element isEqualTo event. Of a list, by a scan (one
    // question); of a ContentSet made of the list, by one probe of its hashed fingerprints, which
    // is how perform asks of every event (so a run costs the two lists' lengths, not their product).
    bool isCorvenaInArrayOfCorvenas(const corvena::ObjectRef& event, const corvena::ObjectListRef& list) const;
    bool isCorvenaInArrayOfCorvenas(const corvena::ObjectRef& event, const corvena::ContentSet& list) const;

private:
    void copyCorvenaToOutput(const corvena::ObjectRef& event, const corvena::ObjectRef& output);
};
