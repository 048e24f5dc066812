// Modules for the tests of corvena check, one per verdict: FIXTURE_VARIANT picks it, and
// FIXTURE_CLASS_NAME names the class.

#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/Function.h"
#include "CorvenaApi/Player.h"
#include "platform/graphics/BezierPath.h"

#include <stdexcept>

// The class name expanded before the entry macro spells it.
#define EXPORT_FIXTURE(ClassName, Kind) CORVENA_EXPORT_PLUGIN(ClassName, Kind)

#if FIXTURE_VARIANT == 0  // a child view that passes: fills its bounds
class FIXTURE_CLASS_NAME final : public corvena::ChildView {
public:
    void draw() override { ns::NSBezierPath::fillRect(bounds()); }
};
EXPORT_FIXTURE(FIXTURE_CLASS_NAME, corvena::PluginKind::ChildView)
#elif FIXTURE_VARIANT == 1  // a child view whose every drawing is wider than the last
class FIXTURE_CLASS_NAME final : public corvena::ChildView {
public:
    void draw() override {
        ns::NSRect r = bounds();
        r.size.width += static_cast<float>(++drawings_);
        ns::NSBezierPath::fillRect(r);
    }

private:
    int drawings_ = 0;
};
EXPORT_FIXTURE(FIXTURE_CLASS_NAME, corvena::PluginKind::ChildView)
#elif FIXTURE_VARIANT == 2  // a child view that may be no narrower than 20 and no wider than 10
class FIXTURE_CLASS_NAME final : public corvena::ChildView {
public:
    int minimumWidth() const override { return 20; }
    int maximumWidth() const override { return 10; }
};
EXPORT_FIXTURE(FIXTURE_CLASS_NAME, corvena::PluginKind::ChildView)
#elif FIXTURE_VARIANT == 3  // a function that says it has a dialog, shows none and never ends
class FIXTURE_CLASS_NAME final : public corvena::Function {
public:
    bool hasInterface() const override { return true; }
    void perform() override {}
};
EXPORT_FIXTURE(FIXTURE_CLASS_NAME, corvena::PluginKind::Function)
#elif FIXTURE_VARIANT == 4  // a player
class FIXTURE_CLASS_NAME final : public corvena::Player {
public:
    void playCorvena(const corvena::ObjectRef&) override {}
};
EXPORT_FIXTURE(FIXTURE_CLASS_NAME, corvena::PluginKind::Player)
#elif FIXTURE_VARIANT == 5  // a function that changes its input, then fails
class FIXTURE_CLASS_NAME final : public corvena::Function {
public:
    void perform() override {
        const corvena::ObjectRef source = objectForPurpose("source");
        if (source) {
            source->setValueForKey(corvena::Value("broken"), "name");
            source->addSubObject(corvena::CorvenaObject::make());
        }
        throw std::runtime_error("broke after changing its input");
    }
};
EXPORT_FIXTURE(FIXTURE_CLASS_NAME, corvena::PluginKind::Function)
#endif
