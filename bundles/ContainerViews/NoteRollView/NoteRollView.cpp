#include "NoteRollView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/MainController.h"
#include "CorvenaApi/Names.h"
#include "CorvenaApi/StrokeText.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/text/Log.h"

using namespace corvena;

namespace {
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kBlock = 32;  // notes under one leaf of the tree
constexpr int kShades = 16;
constexpr double kQuietest = -60.0;  // decibels drawn in the palest shade

bool isBlackKey(long semitone) {
    const long k = ((semitone % 12) + 12) % 12;
    return k == 1 || k == 3 || k == 6 || k == 8 || k == 10;
}

ns::NSColor mix(const ns::NSColor& a, const ns::NSColor& b, float f) {
    if (f >= 1.0f) return b;
    return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(a.redComponent() + (b.redComponent() - a.redComponent()) * f,
                                                         a.greenComponent() + (b.greenComponent() - a.greenComponent()) * f,
                                                         a.blueComponent() + (b.blueComponent() - a.blueComponent()) * f, 1.0f);
}

std::uint8_t shadeOf(double decibels) {
    if (std::isnan(decibels)) return kShades - 1;
    const double f = std::clamp((decibels - kQuietest) / -kQuietest, 0.0, 1.0);
    return static_cast<std::uint8_t>(std::lround(f * (kShades - 1)));
}

const std::array<ns::NSColor, kShades>& shades() {
    static const std::array<ns::NSColor, kShades> all = [] {
        std::array<ns::NSColor, kShades> out{};
        for (int i = 0; i < kShades; ++i)
            out[static_cast<std::size_t>(i)] =
                mix(NoteRollView::quietNoteColor(), NoteRollView::loudNoteColor(), static_cast<float>(i) / (kShades - 1));
        return out;
    }();
    return all;
}

// The polygon points clipped to the rectangle [x0, x1] × [y0, y1], edge by edge (at most 8 points
// for a quadrilateral).
std::vector<ns::NSPoint> clipped(std::vector<ns::NSPoint> points, double x0, double y0, double x1, double y1) {
    const auto edge = [&points](auto inside, auto cross) {
        std::vector<ns::NSPoint> out;
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ns::NSPoint a = points[i], b = points[(i + 1) % points.size()];
            const bool inA = inside(a), inB = inside(b);
            if (inA) out.push_back(a);
            if (inA != inB) out.push_back(cross(a, b));
        }
        points = std::move(out);
    };
    const auto atX = [](double x) {
        return [x](ns::NSPoint a, ns::NSPoint b) {
            const double f = (x - a.x) / (static_cast<double>(b.x) - a.x);
            return ns::NSMakePoint(static_cast<float>(x), static_cast<float>(a.y + f * (b.y - a.y)));
        };
    };
    const auto atY = [](double y) {
        return [y](ns::NSPoint a, ns::NSPoint b) {
            const double f = (y - a.y) / (static_cast<double>(b.y) - a.y);
            return ns::NSMakePoint(static_cast<float>(a.x + f * (b.x - a.x)), static_cast<float>(y));
        };
    };
    edge([x0](ns::NSPoint p) { return p.x >= x0; }, atX(x0));
    edge([x1](ns::NSPoint p) { return p.x <= x1; }, atX(x1));
    edge([y0](ns::NSPoint p) { return p.y >= y0; }, atY(y0));
    edge([y1](ns::NSPoint p) { return p.y <= y1; }, atY(y1));
    return points;
}

std::string eventsText(std::size_t n) { return std::to_string(n) + (n == 1 ? " event" : " events"); }
}  // namespace

NoteRollView::NoteRollView() = default;
NoteRollView::~NoteRollView() = default;

ns::NSColor NoteRollView::whiteRowColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.97f, 0.97f, 0.96f, 1.0f); }
ns::NSColor NoteRollView::blackRowColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.86f, 0.87f, 0.89f, 1.0f); }
ns::NSColor NoteRollView::quietNoteColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.72f, 0.78f, 0.92f, 1.0f); }
ns::NSColor NoteRollView::loudNoteColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.08f, 0.16f, 0.52f, 1.0f); }
ns::NSColor NoteRollView::selectedNoteColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(1.0f, 0.55f, 0.0f, 1.0f); }
ns::NSColor NoteRollView::colorForVolume(double decibels) { return shades()[shadeOf(decibels)]; }

double NoteRollView::pitchOf(const CorvenaObject& event) {
    const Value pitch = event.valueForKey(keys::pitchF);
    if (pitch.isNumber() && std::isfinite(pitch.doubleValue())) return pitch.doubleValue();
    const Value frequency = event.valueForKey(keys::frequency);
    if (frequency.isNumber()) {
        const double p = event.fToMD(frequency.doubleValue());
        if (std::isfinite(p)) return p;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

double NoteRollView::endPitchOf(const CorvenaObject& event) {
    const Value frequencyB = event.valueForKey(keys::frequencyB);
    if (frequencyB.isNumber()) {
        const double p = event.fToMD(frequencyB.doubleValue());
        if (std::isfinite(p)) return p;
    }
    return pitchOf(event);
}

bool NoteRollView::initWithFrame(ns::NSRect frame) {
    if (!ContainerView::initWithFrame(frame)) return false;
    notes_.clear();
    positionOf_.clear();
    tree_.clear();
    leaves_ = 0;
    selected_.clear();
    skipped_ = 0;
    freshFromPrepare_ = false;
    return true;
}

void NoteRollView::prepareToDisplayObjectWithController(const ControllerRef& controller) {
    if (controller != contentController()) selected_.clear();
    ContainerView::prepareToDisplayObjectWithController(controller);
    rebuild();
    freshFromPrepare_ = true;
}

void NoteRollView::createViewsForCorvenaObjectController(const ControllerRef&) {
    const ControllerRef& controller = contentController();
    const bool same = freshFromPrepare_ && controller && controller->content()->subObjects()->size() == positionOf_.size();
    freshFromPrepare_ = false;
    if (!same) rebuild();
    setNeedsDisplay(true);
}

void NoteRollView::scaleByXAndY(float sx, float sy) {
    ContainerView::scaleByXAndY(sx, sy);
    freshFromPrepare_ = false;
    setNeedsDisplay(true);
}

void NoteRollView::rebuild() {
    notes_.clear();
    positionOf_.clear();
    tree_.clear();
    leaves_ = 0;
    skipped_ = 0;
    const ControllerRef& controller = contentController();
    if (!controller) {
        selected_.clear();
        return;
    }
    const ObjectList& events = *controller->content()->subObjects();
    const std::size_t n = std::min<std::size_t>(events.size(), kNone);
    positionOf_.assign(n, kNone);
    notes_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const CorvenaObject* e = events[i].get();
        if (!e) {
            ++skipped_;
            continue;
        }
        const double start = e->doubleForKey(keys::start), duration = e->doubleForKey(keys::duration);
        const double pitch = pitchOf(*e);
        if (!(std::isfinite(start) && std::isfinite(duration) && duration > 0 && std::isfinite(pitch))) {
            ++skipped_;
            continue;
        }
        const double end = endPitchOf(*e);
        notes_.push_back({start, start + duration, pitch, std::isfinite(end) ? end : pitch, static_cast<std::uint32_t>(i),
                          shadeOf(e->doubleForKey(keys::volume)), false});
    }
    // By start; equal starts keep the content's order (the notes were taken in it). A document
    // in time order, as most are, is only checked.
    const auto before = [](const Note& a, const Note& b) { return a.start < b.start || (a.start == b.start && a.index < b.index); };
    if (!std::is_sorted(notes_.begin(), notes_.end(), before)) std::sort(notes_.begin(), notes_.end(), before);
    for (std::size_t k = 0; k < notes_.size(); ++k) positionOf_[notes_[k].index] = static_cast<std::uint32_t>(k);
    // The selection, for the places that are still notes.
    std::vector<std::uint32_t> kept;
    for (const std::uint32_t s : selected_)
        if (s < positionOf_.size() && positionOf_[s] != kNone) {
            notes_[positionOf_[s]].selected = true;
            kept.push_back(s);
        }
    selected_ = std::move(kept);

    // The tree: a leaf per block of kBlock notes, each node the bounds of its two children.
    const std::size_t blocks = (notes_.size() + kBlock - 1) / kBlock;
    leaves_ = 1;
    while (leaves_ < blocks) leaves_ *= 2;
    const Box empty{-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                    -std::numeric_limits<double>::infinity()};
    tree_.assign(2 * leaves_, empty);
    for (std::size_t b = 0; b < blocks; ++b) {
        Box box = empty;
        for (std::size_t k = b * kBlock; k < std::min(notes_.size(), (b + 1) * kBlock); ++k) {
            const Note& note = notes_[k];
            box.latestEnd = std::max(box.latestEnd, note.end);
            box.lowest = std::min({box.lowest, note.pitchA, note.pitchB});
            box.highest = std::max({box.highest, note.pitchA, note.pitchB});
        }
        tree_[leaves_ + b] = box;
    }
    for (std::size_t node = leaves_ - 1; node >= 1; --node) {
        const Box &l = tree_[2 * node], &r = tree_[2 * node + 1];
        tree_[node] = {std::max(l.latestEnd, r.latestEnd), std::min(l.lowest, r.lowest), std::max(l.highest, r.highest)};
    }
    if (skipped_ > 0)
        ns::NSLog("%@: %@ of %@ left out: no duration above 0, or no pitch (\"pitchF\" or \"frequency\")", className(),
                  eventsText(skipped_), std::to_string(events.size()));
}

std::size_t NoteRollView::indexBytes() const {
    return notes_.capacity() * sizeof(Note) + positionOf_.capacity() * sizeof(std::uint32_t) + tree_.capacity() * sizeof(Box) +
           selected_.capacity() * sizeof(std::uint32_t);
}

bool NoteRollView::Scales::usable() const {
    return std::isfinite(x) && x > 0 && std::isfinite(y) && y > 0 && std::isfinite(minY);
}

NoteRollView::Scales NoteRollView::scales() const {
    const auto [zx, zy] = zoomFactors();
    return {valueForKey(viewkeys::pixelsPerUnitX).doubleValue() * zx, valueForKey(viewkeys::pixelsPerUnitY).doubleValue() * zy,
            valueForKey(viewkeys::minYValue).doubleValue()};
}

double NoteRollView::halfHeight(const Scales& s) { return std::max(1.0, 0.35 * s.y); }

template <typename Visit>
void NoteRollView::descend(std::size_t node, std::size_t first, std::size_t count, std::size_t lastNote, double t0, double p0,
                           double p1, Visit& visit) const {
    if (first * kBlock > lastNote) return;
    const Box& box = tree_[node];
    if (box.latestEnd < t0 || box.highest < p0 || box.lowest > p1) return;
    if (count == 1) {
        const std::size_t end = std::min(first * kBlock + kBlock, lastNote + 1);
        for (std::size_t k = first * kBlock; k < end; ++k) {
            const Note& note = notes_[k];
            if (note.end >= t0 && std::max(note.pitchA, note.pitchB) >= p0 && std::min(note.pitchA, note.pitchB) <= p1) visit(note);
        }
        return;
    }
    const std::size_t half = count / 2;
    descend(2 * node, first, half, lastNote, t0, p0, p1, visit);
    descend(2 * node + 1, first + half, half, lastNote, t0, p0, p1, visit);
}

template <typename Visit>
void NoteRollView::forNotesIn(double t0, double t1, double p0, double p1, Visit&& visit) const {
    if (notes_.empty()) return;
    const auto after = std::upper_bound(notes_.begin(), notes_.end(), t1, [](double t, const Note& n) { return t < n.start; });
    if (after == notes_.begin()) return;
    const auto lastNote = static_cast<std::size_t>(after - notes_.begin()) - 1;
    descend(1, 0, leaves_, lastNote, t0, p0, p1, visit);
}

template <typename Visit>
void NoteRollView::forNotesMeeting(ns::NSRect rect, float margin, Visit&& visit) const {
    const Scales s = scales();
    if (!s.usable()) return;
    const double h = halfHeight(s);
    // A bar is at least a pixel wide, so one ending a pixel before the area may still reach it.
    const double t0 = (static_cast<double>(ns::NSMinX(rect)) - margin - 1) / s.x;
    const double t1 = (static_cast<double>(ns::NSMaxX(rect)) + margin) / s.x;
    const double p0 = s.minY + (static_cast<double>(ns::NSMinY(rect)) - margin - h) / s.y;
    const double p1 = s.minY + (static_cast<double>(ns::NSMaxY(rect)) + margin + h) / s.y;
    forNotesIn(t0, t1, p0, p1, visit);
}

ns::NSRect NoteRollView::barBounds(const Note& note, const Scales& s) const {
    const double h = halfHeight(s);
    const double x0 = note.start * s.x, x1 = std::max(note.end * s.x, x0 + 1);
    const double yA = (note.pitchA - s.minY) * s.y, yB = (note.pitchB - s.minY) * s.y;
    return ns::NSMakeRect(static_cast<float>(x0), static_cast<float>(std::min(yA, yB) - h), static_cast<float>(x1 - x0),
                          static_cast<float>(std::abs(yB - yA) + 2 * h));
}

void NoteRollView::drawRows(ns::NSRect rect, const Scales& s) const {
    const double width = static_cast<double>(bounds().size.width) * zoomFactors().first;
    const double x0 = std::max<double>(ns::NSMinX(rect), 0), x1 = std::min<double>(ns::NSMaxX(rect), width);
    if (!(x1 > x0) || s.y < 1.5) return;  // rows thinner than that would be noise
    const double low = s.minY + ns::NSMinY(rect) / s.y, high = s.minY + ns::NSMaxY(rect) / s.y;
    const auto first = static_cast<long>(std::floor(low + 0.5)), last = static_cast<long>(std::ceil(high - 0.5));
    if (last < first || last - first > 4096) return;
    const auto rowBottom = [&](long n) { return (static_cast<double>(n) - 0.5 - s.minY) * s.y; };
    const auto fill = [&](double y0, double y1) {
        ns::NSBezierPath::fillRect(
            ns::NSMakeRect(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)));
    };
    whiteRowColor().setFill();
    fill(rowBottom(first), rowBottom(last + 1));
    blackRowColor().setFill();
    for (long n = first; n <= last; ++n)
        if (isBlackKey(n)) fill(rowBottom(n), rowBottom(n + 1));
    // The octaves: a line under each C row, and its name along it.
    const double size = std::min(9.0, s.y * 0.7);
    for (long n = first; n <= last; ++n) {
        if (((n % 12) + 12) % 12 != 0) continue;
        const double y = rowBottom(n);
        ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.62f, 0.63f, 0.66f, 1.0f).setFill();
        fill(y, y + 1);
        if (size < 5) continue;
        const std::string name = "C" + std::to_string((n - (((n % 12) + 12) % 12)) / 12 - 1);
        const float w = strokeTextWidth(name, static_cast<float>(size));
        ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.35f, 0.36f, 0.40f, 1.0f).setStroke();
        const auto firstLabel = static_cast<long>(std::floor((x0 - 3 - w) / kLabelEvery));
        for (long k = std::max(0L, firstLabel); static_cast<double>(k) * kLabelEvery + 3 < x1; ++k) {
            const double at = static_cast<double>(k) * kLabelEvery + 3;
            if (at + w < x0 || at + w > width) continue;
            strokeText(name, static_cast<float>(at), static_cast<float>(y + (s.y - size) / 2), static_cast<float>(size));
        }
    }
}

void NoteRollView::drawRect(ns::NSRect rect) {
    if (!valueForKey(viewkeys::visible).boolValue()) return;
    const Scales s = scales();
    if (!s.usable()) return;
    auto* context = ns::NSGraphicsContext::currentContext();
    if (context) context->setShouldAntialias(false);
    drawRows(rect, s);
    const double h = halfHeight(s);
    const auto [zx, zy] = zoomFactors();
    const double areaWidth = static_cast<double>(bounds().size.width) * zx, areaHeight = static_cast<double>(bounds().size.height) * zy;
    const auto& palette = shades();
    const auto path = ns::NSBezierPath::bezierPath();  // reused for every slanted bar and outline
    path->setLineWidth(1.0f);
    int shade = -1;
    forNotesMeeting(rect, 0, [&](const Note& note) {
        const int wanted = note.selected ? kShades : note.shade;
        if (wanted != shade) {
            (note.selected ? selectedNoteColor() : palette[note.shade]).setFill();
            shade = wanted;
        }
        const double x0 = note.start * s.x, x1 = std::max(note.end * s.x, x0 + 1);
        const double yA = (note.pitchA - s.minY) * s.y, yB = (note.pitchB - s.minY) * s.y;
        const bool slanted = note.pitchA != note.pitchB;
        // Within the layer as zoomed: a bar past its edges would paint over what is beside it.
        if (!slanted && !note.selected) {
            const double left = std::max(x0, 0.0), right = std::min(x1, areaWidth);
            const double bottom = std::max(yA - h, 0.0), top = std::min(yA + h, areaHeight);
            if (right > left && top > bottom)
                ns::NSBezierPath::fillRect(ns::NSMakeRect(static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right - left),
                                                          static_cast<float>(top - bottom)));
            return;
        }
        const auto corners = clipped({ns::NSMakePoint(static_cast<float>(x0), static_cast<float>(yA - h)),
                                      ns::NSMakePoint(static_cast<float>(x1), static_cast<float>(yB - h)),
                                      ns::NSMakePoint(static_cast<float>(x1), static_cast<float>(yB + h)),
                                      ns::NSMakePoint(static_cast<float>(x0), static_cast<float>(yA + h))},
                                     0, 0, areaWidth, areaHeight);
        if (corners.size() < 3) return;
        path->removeAllPoints();
        path->moveToPoint(corners[0]);
        for (std::size_t i = 1; i < corners.size(); ++i) path->lineToPoint(corners[i]);
        path->closePath();
        if (context) context->setShouldAntialias(slanted);
        path->fill();
        if (note.selected) {
            ns::NSColor::blackColor().setStroke();
            path->stroke();
        }
        if (context) context->setShouldAntialias(false);
    });
}

void NoteRollView::selectOnly(std::optional<std::uint32_t> index) {
    std::vector<std::size_t> wanted;
    if (index) wanted.push_back(*index);
    setSelectedSubObjectIndices(wanted);
}

void NoteRollView::mouseDown(const ns::NSEvent& event) {
    freshFromPrepare_ = false;
    const ns::NSPoint at = event.locationInWindow();
    if (const auto hit = subObjectIndexAtPoint(at)) return selectOnly(static_cast<std::uint32_t>(*hit));
    if (event.clickCount() != 2) return selectOnly(std::nullopt);
    const ControllerRef& controller = contentController();
    const Scales s = scales();
    if (!controller || !s.usable()) return;
    const double start = at.x / s.x, pitch = std::round(s.minY + at.y / s.y);
    if (!std::isfinite(start) || !std::isfinite(pitch)) return;
    const ObjectRef note = mainController().newObjectOfClassNamedInPool(types::corvenaObject, nullptr);
    if (!note) return;
    note->setValueForKey(Value(start), keys::start);
    note->setValueForKey(Value(kDefaultDuration), keys::duration);
    note->setValueForKey(Value(pitch), keys::pitchF);
    controller->addSubObjectWithControllerWithUpdate(note->controller(), true);
    selected_ = {static_cast<std::uint32_t>(controller->content()->subObjects()->size() - 1)};
    rebuild();
    setNeedsDisplay(true);
}

void NoteRollView::deleteBackward(void*) {
    freshFromPrepare_ = false;
    const ControllerRef& controller = contentController();
    if (!controller || selected_.empty()) return;
    ObjectList& events = *controller->content()->subObjects();
    std::size_t kept = 0, s = 0;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (s < selected_.size() && selected_[s] == i) {
            ++s;
            continue;
        }
        events[kept++] = std::move(events[i]);
    }
    events.resize(kept);
    selected_.clear();
    controller->update();
    rebuild();
    setNeedsDisplay(true);
}

void NoteRollView::duplicateSelection() {
    freshFromPrepare_ = false;
    const ControllerRef& controller = contentController();
    if (!controller || selected_.empty()) return;
    const ObjectListRef& events = controller->content()->subObjects();
    std::vector<std::uint32_t> copies;
    for (const std::uint32_t s : selected_) {
        const ControllerRef copy = mainController().controllerForCopyOfCorvenaObjectControllerInPool((*events)[s]->controller(), nullptr);
        if (!copy) continue;
        controller->addSubObjectWithControllerWithUpdate(copy, false);
        copies.push_back(static_cast<std::uint32_t>(events->size() - 1));
    }
    controller->update();
    selected_ = std::move(copies);
    rebuild();
    setNeedsDisplay(true);
}

std::optional<std::size_t> NoteRollView::subObjectIndexAtPoint(ns::NSPoint point) const {
    const Scales s = scales();
    if (!s.usable()) return std::nullopt;
    const double h = halfHeight(s), m = kGrabMargin;
    std::optional<std::size_t> found;
    forNotesMeeting(ns::NSMakeRect(point.x, point.y, 0, 0), kGrabMargin, [&](const Note& note) {
        const double x0 = note.start * s.x, x1 = std::max(note.end * s.x, x0 + 1);
        if (point.x < x0 - m || point.x > x1 + m) return;
        const double yA = (note.pitchA - s.minY) * s.y, yB = (note.pitchB - s.minY) * s.y;
        // The middle of the bar at point's x: a glissando's slant, held at its ends.
        const double f = std::clamp((point.x - x0) / (x1 - x0), 0.0, 1.0);
        if (std::abs(point.y - (yA + f * (yB - yA))) <= h + m) found = note.index;
    });
    return found;
}

std::optional<ns::NSRect> NoteRollView::frameOfSubObjectAtIndex(std::size_t index) const {
    if (index >= positionOf_.size() || positionOf_[index] == kNone) return std::nullopt;
    const Scales s = scales();
    if (!s.usable()) return std::nullopt;
    return barBounds(notes_[positionOf_[index]], s);
}

std::vector<std::size_t> NoteRollView::selectedSubObjectIndices() const { return {selected_.begin(), selected_.end()}; }

void NoteRollView::setSelectedSubObjectIndices(const std::vector<std::size_t>& indices) {
    for (const std::uint32_t s : selected_) notes_[positionOf_[s]].selected = false;
    selected_.clear();
    for (const std::size_t i : indices)
        if (i < positionOf_.size() && positionOf_[i] != kNone) selected_.push_back(static_cast<std::uint32_t>(i));
    std::sort(selected_.begin(), selected_.end());
    selected_.erase(std::unique(selected_.begin(), selected_.end()), selected_.end());
    for (const std::uint32_t s : selected_) notes_[positionOf_[s]].selected = true;
    setNeedsDisplay(true);
}

std::vector<std::size_t> NoteRollView::subObjectIndicesInRect(ns::NSRect rect) const {
    std::vector<std::size_t> out;
    forNotesMeeting(rect, 0, [&](const Note& note) { out.push_back(note.index); });
    return out;
}

std::string NoteRollView::parameterOnY() const { return std::string(keys::pitchF); }
std::string NoteRollView::keyForLocationOnYAxis() const { return std::string(keys::pitchF); }
double NoteRollView::minimumYValue() const { return 0.0; }
double NoteRollView::maximumYValue() const { return 127.0; }
bool NoteRollView::allowsPlayback() const { return true; }

CORVENA_EXPORT_PLUGIN(NoteRollView, corvena::PluginKind::ContainerView)
