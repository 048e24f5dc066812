#include "OnsetLatticeView.h"

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/MainController.h"
#include "platform/text/Format.h"

using namespace corvena;

OnsetLatticeView::OnsetLatticeView() : LatticeLayer(LineDirection::vertical), path_(ns::NSBezierPath::bezierPath()) {}

OnsetLatticeView::~OnsetLatticeView() = default;

bool OnsetLatticeView::init() {
    if (!LatticeLayer::init()) return false;
    path_ = ns::NSBezierPath::bezierPath();
    removeAllPaths();
    return true;
}

void OnsetLatticeView::createViewsForCorvenaObjectController(const ControllerRef& controller) {
    const ObjectRef content = controller ? controller->content() : nullptr;
    if (content) content->sortChronologically();
    MainController& progress = mainController();
    progress.setProgressTask(ns::stringWithFormat("%@: processing objects...", className()));
    progress.displayProgress(true);
    const float height = frame().size.height;

    path_ = ns::NSBezierPath::bezierPath();
    static const ObjectList kNone;
    const ObjectList& list = content ? *content->subObjects() : kNone;
    const std::size_t n = list.size();
    removeAllPaths(n);

    auto xOf = [this](const ObjectRef& object) { return convertTimeToX(object->valueForKey(keys::start)).floatValue(); };

    for (std::size_t k = 0; k < n; ++k) {
        const float x = xOf(list[k]);
        auto line = ns::NSBezierPath::bezierPath();
        line->moveToPoint(ns::NSMakePoint(x, 0));
        line->lineToPoint(ns::NSMakePoint(x, height));
        line->setLineWidth(1.0f);
        appendLine(std::move(line));
        progress.setProgress(static_cast<float>(100.0 * static_cast<double>(k) / static_cast<double>(n)));
    }

    float left = 0.0f;
    for (std::size_t i = 0; i < list.size(); ++i) {
        float right;
        if (i + 1 < list.size()) {
            const float x1 = xOf(list[i]), x2 = xOf(list[i + 1]);
            right = static_cast<float>(static_cast<double>(x1) + static_cast<double>(x2 - x1) * 0.5);
        } else {
            right = xOf(list[i]);
        }
        auto band = ns::NSBezierPath::bezierPathWithRect(ns::NSMakeRect(left, 0, right - left, frame().size.height));
        band->setLineWidth(static_cast<float>(i % 2));
        appendBand(std::move(band));
        left = right;
    }
    progress.displayProgress(false);
}

bool OnsetLatticeView::allowsPlayback() const { return false; }
bool OnsetLatticeView::canCreateNewEvents() const { return false; }

CORVENA_EXPORT_PLUGIN(OnsetLatticeView, corvena::PluginKind::ContainerView)
