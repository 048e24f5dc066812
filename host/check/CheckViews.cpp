// corvena check: container views and child views.

#include <algorithm>
#include <cmath>
#include <functional>
#include <sstream>

#include <fmt/format.h>

#include "check/Check.h"
#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/LayerController.h"
#include "platform/graphics/RecordingContext.h"

namespace corvena::host {

namespace {

// What a drawing pass painted, as comparable text.
std::vector<std::string> recorded(const std::function<void()>& draw) {
    // Runs draw with a recording context in place and answers one string per record. The inner
    // block ends the scope before the records are read. Two passes then compare as vectors, so the
    // number and order of the records matter as well as their text.
    ns::RecordingContext context;
    {
        ns::ContextScope scope(context);
        draw();
    }
    std::vector<std::string> out;
    for (const auto& record : context.records()) {
        std::ostringstream line;
        line << record;
        out.push_back(line.str());
    }
    return out;
}

std::vector<std::string> drawnBy(ContainerView& view, ns::NSRect rect) {
    return recorded([&] { view.drawRect(rect); });
}

}  // namespace

CheckResult checkContainerView(Host& host, const ModuleInfo& info) {
    std::vector<std::string> problems;
    Error error;
    auto view = host.registry().createAs<ContainerView>(info.className, &error);
    if (!view) return {{error.message()}, {}};
    ConsoleMainController quiet;
    quiet.setQuiet(true);
    view->setLayerController(std::make_shared<LayerController>(quiet, host.registry().childViewMaker()));
    if (!view->initWithFrame(ns::NSMakeRect(0, 0, 600, 200))) return {{"initWithFrame made no view"}, {}};

    (void)view->allowsPlayback();
    (void)view->canCreateNewEvents();
    (void)view->allowsNewSubObjectsToRepresentAudioFiles();
    (void)view->allowsVerticalResize();
    (void)view->allowsHorizontalResize();
    if (view->parameterOnY().empty()) problems.push_back("parameterOnY is empty");
    if (view->keyForLocationOnYAxis().empty()) problems.push_back("keyForLocationOnYAxis is empty");
    const double minY = view->minimumYValue(), maxY = view->maximumYValue();
    // Written as a negated comparison so that a NaN from either hook is reported too; minY >= maxY
    // would let it through.
    if (!(minY < maxY)) problems.push_back(fmt::format("minimumYValue {} is not below maximumYValue {}", minY, maxY));
    const double middle = (minY + maxY) / 2;
    const double back = view->parameterValueForY(view->yForParameterValue(Value(middle))).doubleValue();
    // The value must survive the way to a y position and back. The tolerance is a thousandth of
    // the value but at least 0.001: a middle of 1000 may come back as 999 or 1001, a middle of 0.5
    // only within 0.001. The negated form catches NaN here as well.
    if (!(std::abs(back - middle) <= 1e-3 * std::max(1.0, std::abs(middle))))
        problems.push_back(fmt::format("parameterValueForY of yForParameterValue of {} gives {}", middle, back));
    if (view->types().empty()) problems.push_back("types is empty");
    // A layer that names no child class is accepted; only a name that the host's registry cannot
    // find is a problem.
    if (auto childClass = view->defaultChildViewClassName(); childClass && !host.registry().find(*childClass))
        problems.push_back(fmt::format("its child view class {} is not loaded", *childClass));
    (void)view->defaultObjectClassName();

    view->setValueForKey(Value(minY), viewkeys::minYValue);
    const auto shown = view->types();
    // A layer that lists the envelope type is given the envelope even if it lists other types too;
    // the others get the line of events.
    const bool envelope = std::find(shown.begin(), shown.end(), types::envelope) != shown.end();
    const ControllerRef content = (envelope ? fixtureEnvelope() : fixtureLine())->controller();
    view->prepareToDisplayObjectWithController(content);
    view->createViewsForCorvenaObjectController(content);
    // Nothing is changed between these two passes, so a difference comes from the drawing itself,
    // for instance from state that drawRect alters as it goes.
    const auto first = drawnBy(*view, view->bounds());
    const auto second = drawnBy(*view, view->bounds());
    if (first != second) problems.push_back("a second drawing pass paints something else");
    // The records of this and the later passes are dropped: they only have to run through at the
    // new scale and size. bounds is asked again each time, as these calls may change it.
    view->scaleByXAndY(2.0f, 0.5f);
    (void)drawnBy(*view, view->bounds());
    view->setFrameSize(ns::NSMakeSize(300, 100));
    // Half the initial 600 x 200 in both directions. Both numbers are whole and small enough for a
    // float to hold exactly, so a direct comparison is fine.
    if (view->bounds().size.width != 300 || view->bounds().size.height != 100)
        problems.push_back("bounds do not follow setFrameSize");
    (void)drawnBy(*view, view->bounds());
    view->updateViewsForCurrentSize();
    (void)drawnBy(*view, view->bounds());
    return {problems, {}};
}

CheckResult checkChildView(Host& host, const ModuleInfo& info) {
    std::vector<std::string> problems;
    Error error;
    auto child = host.registry().createAs<ChildView>(info.className, &error);
    if (!child) return {{error.message()}, {}};
    if (!child->init()) return {{"init made no view"}, {}};

    // The size hooks: a sane range, and sizes kept within it.
    const int minWidth = child->minimumWidth(), maxWidth = child->maximumWidth();
    const int minHeight = child->minimumHeight(), maxHeight = child->maximumHeight();
    if (minWidth < 0 || minHeight < 0)
        problems.push_back(fmt::format("a minimum size below 0 ({} x {})", minWidth, minHeight));
    if (minWidth > maxWidth) problems.push_back(fmt::format("minimumWidth {} is above maximumWidth {}", minWidth, maxWidth));
    if (minHeight > maxHeight)
        problems.push_back(fmt::format("minimumHeight {} is above maximumHeight {}", minHeight, maxHeight));
    (void)child->allowsHorizontalResize();
    (void)child->allowsVerticalResize();
    (void)child->canBeDirectlyCreatedByUser();
    // At this point problems can only hold faults of the size range. With a minimum of 50 and a
    // maximum of 20 no size could satisfy both tests below, so they are left out then.
    if (problems.empty()) {
        // Minimums below 0 were ruled out above, so 0 x 0 is never larger than the minimum; where
        // the minimum is 0 the size simply has to stay 0.
        child->setFrameSize(ns::NSMakeSize(0, 0));
        if (child->size().width != static_cast<float>(minWidth) || child->size().height != static_cast<float>(minHeight))
            problems.push_back("a size below the minimum is not raised to it");
        child->setFrameSize(ns::NSMakeSize(1e6f, 1e6f));
        if (child->size().width != static_cast<float>(maxWidth) || child->size().height != static_cast<float>(maxHeight))
            problems.push_back("a size above the maximum is not lowered to it");
    }
    for (const auto& guide : child->positionGuides())
        if (guide != guides::left && guide != guides::right && guide != guides::bottom && guide != guides::top)
            problems.push_back(fmt::format("positionGuides names \"{}\", no edge", guide));

    // Drawing: a fixture event at the minimum size, placed as a layer would place it.
    const ObjectRef line = fixtureLine();
    // Index 0 is there because fixtureLine adds six events.
    child->setCorvenaObjectController((*line->subObjects())[0]->controller());
    // Sets the size anew, since the clamping tests, when they ran, left the child at its largest.
    child->setFrameSize(ns::NSMakeSize(static_cast<float>(minWidth), static_cast<float>(minHeight)));
    child->setCenter(ns::NSMakePoint(100, 50));
    // Each state is compared only with itself, so a child may look different when selected as long
    // as it does so in both passes.
    for (const bool selected : {false, true}) {
        child->setSelected(selected);
        const auto first = recorded([&] { child->draw(); });
        const auto second = recorded([&] { child->draw(); });
        if (first != second)
            problems.push_back(fmt::format("a second drawing pass{} paints something else", selected ? " (selected)" : ""));
    }
    child->resetCursorRects();
    return {problems, {}};
}

}  // namespace corvena::host
