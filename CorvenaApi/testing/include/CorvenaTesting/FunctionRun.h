#pragma once
// A function plug-in driven as the host drives it, for its tests: made directly (its class name
// and bundle set), given a recording main controller, sent init; then its inputs bound by
// purpose and perform sent; then its dialog answered.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CorvenaApi/Function.h"
#include "CorvenaApi/Names.h"
#include "CorvenaTesting/Plugins.h"
#include "CorvenaTesting/RecordingMainController.h"
#include "platform/dialogs/Controls.h"
#include "platform/dialogs/Nib.h"

namespace corvena::test {

// Inputs by purpose, in the order they are bound ({{"minuend", a}, {"substrahend", b}}); a null
// object binds nothing.
using Inputs = std::vector<std::pair<std::string, ObjectRef>>;

namespace detail {
// The first window owner holds (failing the test, null, when it holds none).
std::shared_ptr<ns::NSWindow> firstWindow(const ns::NibOwner& owner);
// Sets the control of window named outlet: a text field's text, a check box's state ("on",
// "off" or "mixed"), or a pop-up's item by title; fails the test for an unknown outlet.
void answerControl(ns::NSWindow& window, const std::string& outlet, const std::string& text);
// Presses the window's default button.
void pressDefaultButton(ns::NSWindow& window);
}  // namespace detail

// FunctionRun<PitchTurnPoints> run(line);                                   one "source"
// FunctionRun<Group_Minus> run({{"minuend", a}, {"substrahend", b}});      by purpose
// FunctionRun<ImposeLoudnessCurve> f;  f.perform({...});  f.answer("windowDurationField", "1");  f.press();
template <typename T>
class FunctionRun {
public:
    std::shared_ptr<T> function = makePlugin<T>(classNameOf<T>());
    RecordingMainController controller;

    FunctionRun() {
        function->setMainController(controller);
        function->init();
    }
    explicit FunctionRun(const Inputs& inputs) : FunctionRun() { perform(inputs); }
    explicit FunctionRun(const ObjectRef& source) : FunctionRun(Inputs{{std::string(purposes::source), source}}) {}
    FunctionRun(const FunctionRun&) = delete;
    FunctionRun& operator=(const FunctionRun&) = delete;

    // Binds each input, then performs.
    void perform(const Inputs& inputs = {}) {
        for (const auto& [purpose, object] : inputs) function->setInputForPurpose(object, purpose);
        function->perform();
    }
    bool done() const { return function->isDone(); }
    const ObjectRef& output() const { return function->outputObject(); }

    // The dialog: its window, a control set by outlet name, the default button pressed.
    std::shared_ptr<ns::NSWindow> window() const { return detail::firstWindow(*function); }
    void answer(const std::string& outlet, const std::string& text) {
        if (auto w = window()) detail::answerControl(*w, outlet, text);
    }
    void press() {
        if (auto w = window()) detail::pressDefaultButton(*w);
    }
};

}  // namespace corvena::test
