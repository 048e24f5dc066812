#pragma once
// DropFallingSlides: a new object named "<source name>_RmvGlssDwn" with copies of the source's
// events in chronological order, except its falling glissandi: an event is kept when it has no
// "glissandoDirection" or one that reads as the integer 1. The source is only sorted.

#include "CorvenaApi/Function.h"

class DropFallingSlides final : public corvena::Function {
public:
    std::string summary() const override { return "A copy of a line without its falling glissandi"; }
    void perform() override;
};
