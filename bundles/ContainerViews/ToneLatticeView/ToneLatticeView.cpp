#include "ToneLatticeView.h"

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/MainController.h"

using namespace corvena;

ToneLatticeView::ToneLatticeView() : LatticeLayer(LineDirection::horizontal) {}

ToneLatticeView::~ToneLatticeView() = default;

bool ToneLatticeView::initWithFrame(ns::NSRect frame) {
    if (!LatticeLayer::initWithFrame(frame)) return false;
    setValueForKey(Value((frame.size.height - 5.0f) / 115.0f), viewkeys::pixelsPerUnitY);
    removeAllPaths();
    return true;
}

Value ToneLatticeView::convertPitchToY(const Value& pitch) const {
    const double s = valueForKey(viewkeys::pixelsPerUnitY).doubleValue();
    const double m = valueForKey(viewkeys::minYValue).doubleValue();
    return Value(static_cast<float>((pitch.doubleValue() - m) * s));
}

Value ToneLatticeView::convertYToPitch(const Value& y) const {
    const double s = valueForKey(viewkeys::pixelsPerUnitY).doubleValue();
    const double m = valueForKey(viewkeys::minYValue).doubleValue();
    return Value(static_cast<float>(y.doubleValue() / s + m));
}

void ToneLatticeView::createViewsForCorvenaObjectController(const ControllerRef& controller) {
    removeAllPaths();
    // Not bound yet (a resize before the first rebuild): nothing to show.
    if (!controller) return;
    const ObjectRef& content = controller->content();
    content->sortByKeyAscending(keys::frequency, true);
    const ObjectList& list = *content->subObjects();
    const std::size_t n = list.size();
    removeAllPaths(n);
    const float width = frame().size.width;

    auto yOf = [this](const ObjectRef& object) { return convertPitchToY(object->valueForKey("pitchF")).floatValue(); };

    for (std::size_t k = 0; k < n; ++k) {
        const float y = yOf(list[k]);
        auto line = ns::NSBezierPath::bezierPath();
        line->moveToPoint(ns::NSMakePoint(0, y));
        line->lineToPoint(ns::NSMakePoint(width, y));
        line->setLineWidth(1.0f);
        appendLine(std::move(line));
        mainController().setProgress(static_cast<float>(100.0 * static_cast<double>(k) / static_cast<double>(n)));
    }

    float lower = 0.0f;
    for (std::size_t i = 0; i < list.size(); ++i) {
        float upper;
        if (i + 1 < list.size()) {
            const float y1 = yOf(list[i]), y2 = yOf(list[i + 1]);
            upper = static_cast<float>(static_cast<double>(y1) + static_cast<double>(y2 - y1) * 0.5);
        } else {
            upper = frame().size.height;
        }
        auto band = ns::NSBezierPath::bezierPathWithRect(ns::NSMakeRect(0, lower, frame().size.width, upper - lower));
        band->setLineWidth(static_cast<float>(i % 2));
        appendBand(std::move(band));
        lower = upper;
    }
}

void ToneLatticeView::setFrameSize(ns::NSSize size) {
    LatticeLayer::setFrameSize(size);
    createViewsForCorvenaObjectController(contentController());
}

bool ToneLatticeView::allowsPlayback() const { return false; }
bool ToneLatticeView::allowsNewSubObjectsToRepresentAudioFiles() const { return true; }
bool ToneLatticeView::canCreateNewEvents() const { return false; }
std::string ToneLatticeView::parameterOnY() const { return "pitchF"; }
std::string ToneLatticeView::keyForLocationOnYAxis() const { return "pitchF"; }
Value ToneLatticeView::parameterValueForY(const Value& y) const { return convertYToPitch(y); }
Value ToneLatticeView::yForParameterValue(const Value& value) const { return convertPitchToY(value); }
double ToneLatticeView::minimumYValue() const { return 16.0; }
double ToneLatticeView::maximumYValue() const { return 129.0; }

CORVENA_EXPORT_PLUGIN(ToneLatticeView, corvena::PluginKind::ContainerView)
