// Touch: presses, colours, child views listed, selected, moved, deleted and duplicated.

#include "Routes.h"
#include "serve/workspace/Touch.h"

namespace corvena::host::serve::routes {

Answer press(const Request& r, Context& c) {
    const std::vector<int> ids = r.body.ids("documents");
    const std::size_t row = r.body.row();
    const int zoom = r.body.whole("zoom");
    const ns::NSPoint at = r.body.point();
    const int count = r.body.wholeWithin("clickCount", 1, 100, 1);
    return Answer::json(c.onHost([&](Workspace& w) { return w.touch().press(ids, row, zoom, at, count); }));
}

Answer color(const Request& r, Context& c) {
    const std::vector<int> ids = r.body.ids("documents");
    const std::size_t row = r.body.row();
    const std::uint64_t revision = r.body.revision();
    const std::string color = r.body.text("color");
    return Answer::json(c.onHost([&](Workspace& w) { return w.touch().chooseColor(ids, row, revision, color); }));
}

// Reads both: what the request threads answer themselves stays.
Answer children(const Request& r, Context& c) {
    const std::vector<int> ids = r.query.ids("stack");
    const int row = r.query.whole("row"), zoom = r.query.whole("zoom");
    const std::size_t place = r.query.notBelowZero("row", row);
    if (r.query.has("x") || r.query.has("y")) {
        // A press's hit test: the children under the point and the neighbours of a drag.
        Touch::Near near{ns::NSMakePoint(static_cast<float>(r.query.whole("x")), static_cast<float>(r.query.whole("y"))),
                         r.query.has("near") ? static_cast<double>(r.query.notBelowZero("near", r.query.whole("near"))) : 0.0};
        return Answer::json(c.onHostReading([&](Workspace& w, std::uint64_t) { return w.touch().childViewsNear(ids, place, zoom, near); }));
    }
    std::optional<std::pair<double, double>> range;
    if (r.query.has("from") || r.query.has("to")) range = std::pair<double, double>(r.query.whole("from"), r.query.whole("to"));
    return Answer::json(c.onHostReading([&](Workspace& w, std::uint64_t) { return w.touch().childViews(ids, place, zoom, range); }));
}

Answer select(const Request& r, Context& c) {
    const std::vector<int> ids = r.body.ids("documents");
    const std::size_t row = r.body.row();
    const int zoom = r.body.whole("zoom");
    constexpr Touch::SelectMode modes[] = {Touch::SelectMode::replace, Touch::SelectMode::add, Touch::SelectMode::toggle};
    const Touch::SelectMode mode = modes[r.body.choice("mode", {"replace", "add", "toggle"})];
    Touch::SelectTarget target;
    target.indices = r.body.indices("indices");
    target.point = r.body.optionalPoint();
    target.rect = r.body.rect("rect");
    return Answer::json(c.onHost([&](Workspace& w) { return w.touch().select(ids, row, zoom, mode, target); }));
}

Answer move(const Request& r, Context& c) {
    const std::vector<int> ids = r.body.ids("documents");
    const std::size_t row = r.body.row();
    const int zoom = r.body.whole("zoom"), index = r.body.whole("index");
    const std::uint64_t revision = r.body.revision();
    const ns::NSPoint to = r.body.point();
    // The build whose child views the page moved among: a move on an older revision may be
    // rebased when the row maps points as it did then.
    std::optional<std::uint64_t> build;
    if (const auto b = r.body.optionalWhole("build")) {
        if (*b < 0) throw Failure(ErrorKind::Usage, "build", "a build is 0 or more");
        build = static_cast<std::uint64_t>(*b);
    }
    return Answer::json(c.onHost([&](Workspace& w) { return w.touch().moveChildView(ids, row, zoom, revision, index, to, build); }));
}

namespace {

Answer operateOnSelection(const Request& r, Context& c, Touch::SelectionOperation operation) {
    const std::vector<int> ids = r.body.ids("documents");
    const std::size_t row = r.body.row();
    const std::uint64_t revision = r.body.revision();
    return Answer::json(c.onHost([&](Workspace& w) { return w.touch().operateOnSelection(ids, row, revision, operation); }));
}

}  // namespace

Answer deleteSelection(const Request& r, Context& c) { return operateOnSelection(r, c, Touch::SelectionOperation::remove); }
Answer duplicateSelection(const Request& r, Context& c) { return operateOnSelection(r, c, Touch::SelectionOperation::duplicate); }

}  // namespace corvena::host::serve::routes
