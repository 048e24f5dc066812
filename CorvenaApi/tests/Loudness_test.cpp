// The loudness model: Envelope resampling and the volume query on objects, each against a
// plain computation on random data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/ModelClasses.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;

namespace {

// Checks the volume query and the envelope resampling by working out each answer a second, slower
// way. For volumes, presentByScan sorts a copy of the events by start and tests them one by one,
// both before and after the object is changed. For resampling, the reference takes the highest
// source value that overlaps each new window, with the window edges in whole numbers. Results pass
// through numbers and are compared exactly, without a tolerance. The random generators have fixed
// seeds, so a failing round can be repeated.
std::vector<double> numbers(const ValueArray& values) {
    std::vector<double> out;
    for (const auto& v : values) out.push_back(v.doubleValue());
    return out;
}

// The volumes present at t by a scan of the sub-objects in the order of a stable sort by start.
std::vector<double> presentByScan(const ObjectRef& object, double t) {
    // Sorts a copy of the list, since sorting the live one would change the order of the very
    // object under test.
    ObjectList order = *object->subObjects();
    std::stable_sort(order.begin(), order.end(),
                     [](const ObjectRef& a, const ObjectRef& b) { return a->doubleForKey("start") < b->doubleForKey("start"); });
    std::vector<double> out;
    for (const auto& e : order) {
        const double s = e->doubleForKey("start");
        // The end is excluded: an event with start 1 and duration 2 is present at 1.0 but not at
        // 3.0. It follows that a zero or negative duration is present at no time.
        if (s <= t && t < s + e->doubleForKey("duration")) out.push_back(e->doubleForKey("volume"));
    }
    return out;
}

std::shared_ptr<Envelope> envelopeOf(const std::vector<double>& values, double window, double duration) {
    auto e = Envelope::make();
    ValueArray array;
    for (double v : values) array.emplace_back(v);
    e->setValueForKey(Value(std::move(array)), "envelope");
    e->setValueForKey(Value(window), "windowDuration");
    e->setValueForKey(Value(duration), "duration");
    // A key the resampled copy must drop; without it on the source, that check would prove
    // nothing.
    e->setValueForKey(Value(441), "samplesPerWindow");
    return e;
}

}  // namespace

TEST(VolumeValuesForTime, PresentFromStartUpToButNotAtTheEnd) {
    const auto object = makeObject(std::vector<Params>{{{"start", 1.0}, {"duration", 2.0}, {"volume", -10.0}}});
    struct Case {
        // Every comparison with NaN is false, so the last case must find no event.
        double t;
        std::vector<double> volumes;
    } cases[] = {{0.999, {}}, {1.0, {-10}}, {2.999, {-10}}, {3.0, {}}, {std::nan(""), {}}};
    for (const auto& c : cases) EXPECT_EQ(numbers(object->volumeValuesForTime(Value(c.t))), c.volumes) << c.t;
    EXPECT_TRUE(makeObject(std::vector<ObjectRef>{})->volumeValuesForTime(Value(1.0)).empty());
}

TEST(VolumeValuesForTime, MatchesAScanOnRandomEvents) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> quarter(0, 40), length(0, 12), coin(0, 9);
    std::uniform_real_distribution<double> loudness(-60, 0);
    for (int round = 0; round < 40; ++round) {
        std::vector<ObjectRef> events;
        const int n = 1 + round * 5;
        for (int i = 0; i < n; ++i) {
            // Starts and ordinary lengths are whole quarters, which a double holds exactly. Their
            // sums therefore land exactly on the queried times and test the edges without
            // rounding.
            Params p{{"start", quarter(random) * 0.25}};
            const int kind = coin(random);
            if (kind == 0) p.emplace_back("duration", 100.0);                      // a drone over everything
            else if (kind == 1) p.emplace_back("duration", -length(random) * 0.25);  // ends before it starts
            else p.emplace_back("duration", length(random) * 0.25);                  // zero included
            if (coin(random) > 0) p.emplace_back("volume", loudness(random));        // absent reads 0
            events.push_back(makeEvent(p));
        }
        const auto object = makeObject(events);
        std::vector<double> times;
        // The steps run from -0.5 to 15, past the latest start at 10 and the latest end of an
        // ordinary event at 13.
        for (int q = -2; q <= 60; ++q) times.push_back(q * 0.25);       // every start and end
        // The added 0.1 puts these times between the quarters, away from any start or end.
        for (int q = 0; q < 20; ++q) times.push_back(quarter(random) * 0.25 + 0.1);
        for (double t : times) ASSERT_EQ(numbers(object->volumeValuesForTime(Value(t))), presentByScan(object, t)) << t;

        // The index follows the object: an added event, a sort, a changed event after update.
        object->controller()->addSubObjectWithControllerWithUpdate(
            makeEvent({{"start", 2.0}, {"duration", 1.0}, {"volume", 5.0}})->controller(), false);
        // The event was added with false as the last argument and no update has been called, yet
        // the query must already count it.
        ASSERT_EQ(numbers(object->volumeValuesForTime(Value(2.5))), presentByScan(object, 2.5));
        object->sortByKeyAscending("volume", false);
        ASSERT_EQ(numbers(object->volumeValuesForTime(Value(2.5))), presentByScan(object, 2.5));
        // Volumes are at most 0 apart from the added event's 5, so the descending sort has put
        // that event in front. Its duration grows from 1 to 50, which makes it present from 2 up
        // to 52.
        object->subObjects()->front()->setValueForKey(Value(50.0), "duration");
        // The duration was set on the event and not through the parent, so the parent is told by
        // update before it is asked again.
        object->update();
        for (double t : times) ASSERT_EQ(numbers(object->volumeValuesForTime(Value(t))), presentByScan(object, t)) << t;
    }
}

TEST(ResampleCopyForWindowDuration, MatchesThePeakOfOverlappingWindowsOnRandomData) {
    // Windows and durations in whole units of 1/1000 s: the reference works in whole units,
    // the envelope with the decimal seconds as doubles hold them.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> amplitude(0, 1);
    const int sourceUnits[] = {10, 10, 10, 30, 23, 1};
    const int newUnits[] = {10, 30, 5, 10, 7, 1000, 25, 3, 1};
    for (int a : sourceUnits) {
        for (int b : newUnits) {
            for (int extra : {-3, 0, 2}) {
                const int n = 50 + static_cast<int>(random() % 50);
                std::vector<double> source(n);
                for (auto& v : source) v = amplitude(random);
                const double sw = a * 0.001, w = b * 0.001;
                // The duration ends 1.5 source windows before the last value ends, level with it,
                // or one window after it. With 50 values of 10 units that gives 485, 500 or 510.
                const long durationUnits = static_cast<long>(n) * a + extra * a / 2;  // short of, at or past the values
                const double duration = durationUnits * 0.001;
                const auto env = envelopeOf(source, sw, duration);
                const auto copy = env->resampleCopyForWindowDuration(w);

                // A partial window at the end counts as a whole one: 500 units in windows of 30
                // give 17.
                const auto count = static_cast<std::size_t>(std::ceil(duration / w));
                std::vector<double> expected;
                for (std::size_t i = 0; i < count; ++i) {
                    const long from = static_cast<long>(i) * b, to = from + b;
                    // Amplitudes lie between 0 and 1, so -1 can only mean that no source value
                    // overlapped this window.
                    double peak = -1;
                    // Both comparisons are strict, so windows that merely share an edge do not
                    // overlap. With a = 10 and b = 30, new window 1 covers 30 to 60 and takes the
                    // values 3, 4 and 5.
                    for (long j = 0; j < n; ++j)
                        if (j * a < to && (j + 1) * a > from) peak = std::max(peak, source[j]);
                    expected.push_back(peak < 0 ? source.back() : peak);  // past the values: the last one
                }
                ASSERT_TRUE(copy->envelope());
                ASSERT_EQ(numbers(*copy->envelope()), expected) << "source " << a << " new " << b << " extra " << extra;
                EXPECT_EQ(copy->windowDuration(), w);
                EXPECT_EQ(copy->duration().doubleValue(), duration);
                EXPECT_FALSE(copy->hasValueForKey("samplesPerWindow"));
            }
        }
    }
}

TEST(ResampleCopyForWindowDuration, EdgeCases) {
    const auto env = envelopeOf({0.1, 0.5, 0.2}, 0.01, 0.03);
    const auto before = env->copyWithZone(nullptr);
    struct Case {
        const char* what;
        double w;
        std::vector<double> values;
    } cases[] = {
        {"the same window", 0.01, {0.1, 0.5, 0.2}},
        {"one window over all", 0.03, {0.5}},
        {"half windows", 0.005, {0.1, 0.1, 0.5, 0.5, 0.2, 0.2}},
        {"a window past the duration", 1.0, {0.5}},
        {"zero", 0.0, {}},
        {"negative", -0.01, {}},
        {"not a number", std::nan(""), {}},
        {"infinite", std::numeric_limits<double>::infinity(), {}},
    };
    for (const auto& c : cases) {
        const auto copy = env->resampleCopyForWindowDuration(c.w);
        // Even for an unusable window the list must exist, though empty, so callers can read it
        // without a null check.
        ASSERT_TRUE(copy->envelope()) << c.what;
        EXPECT_EQ(numbers(*copy->envelope()), c.values) << c.what;
        EXPECT_EQ(copy->className(), "Envelope");
    }
    // Compared after all the resamplings, against a deep copy taken before the first.
    EXPECT_TRUE(env->isEqualTo(before)) << "the source is left as it is";

    auto unplaced = envelopeOf({0.3, 0.4}, 0.0, 0.02);
    // With a source window of 0 the values cover no time. The duration still asks for 0.02 / 0.01
    // = 2 windows, and both read 0.
    EXPECT_EQ(numbers(*unplaced->resampleCopyForWindowDuration(0.01)->envelope()), (std::vector<double>{0, 0}));
    EXPECT_TRUE(Envelope::make()->resampleCopyForWindowDuration(0.01)->envelope()->empty());
}
