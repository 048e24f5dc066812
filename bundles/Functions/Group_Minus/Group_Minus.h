#pragma once
// Group_Minus: the events of "minuend" that are not in "substrahend", copied into a new object
// in the minuend's order.

#include "CorvenaApi/Function.h"

class Group_Minus final : public corvena::Function {
public:
    std::string summary() const override {
        return "The events of \"minuend\" that are not in \"substrahend\", in the minuend's order";
    }
    corvena::InputDescriptors inputDescriptors() const override;
    void perform() override;

    // YES when list holds event: asks each element, in order, isEqualTo with event.
    bool isCorvenaInArrayOfCorvenas(const corvena::ObjectRef& event, const corvena::ObjectListRef& list) const;

private:
    void copyCorvenaToOutput(const corvena::ObjectRef& event, const corvena::ObjectRef& output);
};
