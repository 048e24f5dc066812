// The host's part of a function's run that `corvena run` and `corvena serve` share: inputs bound
// to the purposes a function declares, and the end of a run judged. The real plug-ins declare
// the inputs and come to each end.

#include <gtest/gtest.h>

#include <optional>

#include "CorvenaApi/ModelClasses.h"
#include "CorvenaApi/Names.h"
#include "CorvenaTesting/Testing.h"
#include "Dialogs.h"
#include "FunctionRuns.h"

using namespace corvena;
using namespace corvena::host;
using namespace corvena::test;

namespace {

// A function of the build's modules, made and sent init as the host does.
struct Made {
    RecordingMainController controller;
    std::shared_ptr<Function> function;

    explicit Made(const std::string& name) : function(bundles().createAs<Function>(name)) {
        EXPECT_TRUE(function) << name;
        function->setMainController(controller);
        function->init();
    }
};

// A function without inputs, and one that takes input but needs none.
class NoInputs final : public Function {
public:
    InputDescriptors inputDescriptors() const override { return {}; }
    void perform() override {}
};
class ReadsIfGiven final : public Function {
public:
    bool needsInput() const override { return false; }
    void perform() override {}
};

// Words as the hosts say them; the missing inputs named by purpose.
const InputWords kCommandWords{"give each with --input PURPOSE=FILE",
                               [](const InputDescriptors& missing) { return "give " + purposesOf(missing); }};
const InputWords kEditorWords{"choose each from the open documents",
                              [](const InputDescriptors& missing) { return "choose " + purposesOf(missing); }};

// What is given to one input: its purpose, how, and for a document the document.
struct Given {
    std::string purpose;
    GivenAs as = GivenAs::document;
    ObjectRef document = nullptr;
};

// The inputs bound as a host binds them, one after the other, then the run refused or not: ""
// when bound, else the refusal's message.
std::string bindInputs(const std::string& function, const InputDescriptors& descriptors, bool needsInput,
                 const std::vector<Given>& given, const InputWords& words = kCommandWords) {
    try {
        std::vector<std::string> purposes;
        for (const auto& g : given) {
            const InputDescriptor& d = declaredInput(function, descriptors, g.purpose);
            if (const auto why = whyNotTaken(d, g.as); !why.empty()) return why;
            if (g.document)
                if (const auto why = whyNotTaken(d, *g.document); !why.empty()) return why;
            purposes.push_back(g.purpose);
        }
        refuseMissingInputs(function, descriptors, needsInput, purposes, words);
        return {};
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.error().kind, ErrorKind::Usage) << failure.what();
        return failure.error().message();
    }
}

ObjectRef envelope() { return parseDocument(R"({"class": "Envelope", "windowDuration": 0.01, "duration": 1.0, "envelope": [0.5]})"); }
ObjectRef events() { return makeObject(std::vector<Params>{{{"start", Value(0.0)}, {"duration", Value(0.5)}}}); }

TEST(FunctionRuns, InputsAreBoundToTheDeclaredPurposesOrRefusedInTheHostsWords) {
    struct Case {
        std::string function;
        std::vector<Given> given;
        std::string refusal;  // "" when bound
        InputWords words = kCommandWords;
    };
    const Case cases[] = {
        {"Group_Minus", {{"minuend"}, {"substrahend"}}, ""},
        // Some of its inputs given, the others count as empty.
        {"Group_Xor", {{"b"}}, ""},
        {"Group_Minus", {{"minuend"}}, ""},
        {"Group_Minus", {{"minuendo"}}, "Group_Minus has no input \"minuendo\"; did you mean \"minuend\"? (its inputs: minuend, substrahend)"},
        {"Group_Minus", {{"source"}}, "Group_Minus has no input \"source\" (its inputs: minuend, substrahend)"},
        {"PitchTurnPoints", {{"sorce", GivenAs::path}}, "PitchTurnPoints has no input \"sorce\"; did you mean \"source\"? (its inputs: source)"},
        // None at all: refused, in the words of the host that asks.
        {"Group_Minus", {}, "Group_Minus needs input (its inputs: minuend, substrahend); give each with --input PURPOSE=FILE"},
        {"PitchTurnPoints", {}, "PitchTurnPoints needs input (its inputs: source); choose each from the open documents", kEditorWords},
        {"ImposeLoudnessCurve", {}, "ImposeLoudnessCurve needs input (its inputs: target, envelope); give each with --input PURPOSE=FILE"},
        {"LinesToParameter", {}, "LinesToParameter needs input (its inputs: target, list); give each with --input PURPOSE=FILE"},
        // Inputs of different types each have a part of their own: with some given, a missing one is refused.
        {"ImposeLoudnessCurve", {{"target"}}, "ImposeLoudnessCurve needs input \"envelope\" too (its inputs: target, envelope); give envelope"},
        {"ImposeLoudnessCurve", {{"envelope", GivenAs::document, envelope()}},
         "ImposeLoudnessCurve needs input \"target\" too (its inputs: target, envelope); choose target", kEditorWords},
        {"LinesToParameter", {{"target", GivenAs::path}}, "LinesToParameter needs input \"list\" too (its inputs: target, list); give list"},
        {"LinesToParameter", {{"list", GivenAs::file}}, "LinesToParameter needs input \"target\" too (its inputs: target, list); choose target",
         kEditorWords},
        // A function whose one input takes nothing runs on nothing.
        {"IndexedListImporter", {}, ""},
        {"IndexedListImporter", {{"empty", GivenAs::path}}, "input \"empty\" takes no file"},
        {"IndexedListImporter", {{"empty", GivenAs::document}}, "input \"empty\" takes nothing, not a document"},
        // A "DataFile" takes a file: a path or a file of the folder, not a document.
        {"LinesToParameter", {{"target", GivenAs::path}, {"list", GivenAs::path}}, ""},
        {"LinesToParameter", {{"target"}, {"list", GivenAs::file}}, ""},
        {"LinesToParameter", {{"target"}, {"list", GivenAs::document}}, "input \"list\" takes a file, not a document"},
        {"LinesToParameter", {{"target", GivenAs::file}}, "input \"target\" takes a document, not a file"},
        // An "Envelope" takes an envelope.
        {"ImposeLoudnessCurve", {{"target", GivenAs::document, events()}, {"envelope", GivenAs::document, envelope()}}, ""},
        {"ImposeLoudnessCurve", {{"target", GivenAs::path, envelope()}, {"envelope", GivenAs::path, envelope()}}, ""},
        {"ImposeLoudnessCurve", {{"target", GivenAs::document, events()}, {"envelope", GivenAs::document, events()}},
         "input \"envelope\" takes an Envelope document, this is a CorvenaObject"},
    };
    for (const auto& c : cases) {
        Made made(c.function);
        std::string shown = c.function;
        for (const auto& g : c.given) shown += " " + g.purpose;
        EXPECT_EQ(bindInputs(c.function, made.function->inputDescriptors(), made.function->needsInput(), c.given, c.words), c.refusal)
            << shown;
    }
}

TEST(FunctionRuns, AFunctionWithoutInputsOrThatNeedsNoneRunsOnNothing) {
    const auto none = makePlugin<NoInputs>("NoInputs");
    EXPECT_EQ(bindInputs("NoInputs", none->inputDescriptors(), none->needsInput(), {}), "");
    EXPECT_EQ(bindInputs("NoInputs", none->inputDescriptors(), none->needsInput(), {{"source"}}), "NoInputs has no input \"source\" (its inputs: none)");
    const auto optional = makePlugin<ReadsIfGiven>("ReadsIfGiven");
    EXPECT_EQ(bindInputs("ReadsIfGiven", optional->inputDescriptors(), optional->needsInput(), {}), "");
}

// Missing inputs count as empty where the inputs are alike (of one type); an input that takes
// nothing has no type to differ in.
TEST(FunctionRuns, MissingInputsCountAsEmptyOnlyWhereTheInputsAreAlike) {
    const struct {
        const char* function;
        bool countAsEmpty;
    } functions[] = {
        {"Group_Minus", true},          {"Group_Xor", true},        {"PitchTurnPoints", true}, {"RepairSlideOnsets", true},
        {"DropFallingSlides", true},    {"SlideGradient", true},    {"UnfrmSprd_Tone", true},  {"CurveToEvents", true},
        {"Monody_Strongest", true},     {"IndexedListImporter", true},
        {"ImposeLoudnessCurve", false}, {"LinesToParameter", false},
    };
    for (const auto& f : functions) {
        Made made(f.function);
        EXPECT_EQ(missingInputsCountAsEmpty(made.function->inputDescriptors()), f.countAsEmpty) << f.function;
    }
    // Three inputs of two types, one given: the others named together, in order.
    const InputDescriptors mixed{{"a", types::corvenaObject}, {"b", types::corvenaObject}, {"c", types::dataFile}, {"nothing", types::empty}};
    EXPECT_EQ(bindInputs("Mixed", mixed, true, {{"b"}}), "Mixed needs input \"a\" and \"c\" too (its inputs: a, b, c, nothing); give a, c");
    EXPECT_EQ(bindInputs("Mixed", mixed, true, {{"a"}, {"b"}, {"c", GivenAs::file}}), "");
    // Alike, all of one type but an "empty": the others count as empty.
    EXPECT_EQ(bindInputs("Alike", {{"a", types::envelope}, {"b", types::envelope}, {"nothing", types::empty}}, true, {{"a"}}), "");
}

TEST(FunctionRuns, TheMissingInputsAreThoseThatTakeSomething) {
    const InputDescriptors setOperation{{"a", types::corvenaObject}, {"b", types::corvenaObject}};
    const auto purposes = [](const InputDescriptors& ds) {
        std::vector<std::string> names;
        for (const auto& d : ds) names.push_back(d.purpose);
        return names;
    };
    EXPECT_EQ(purposes(missingInputs(setOperation, {"b"})), (std::vector<std::string>{"a"}));
    EXPECT_EQ(purposes(missingInputs(setOperation, {})), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(missingInputs(setOperation, {"b", "a"}).empty());
    EXPECT_TRUE(missingInputs({{purposes::empty, types::empty}}, {}).empty());
    EXPECT_EQ(purposesOf(setOperation), "a, b");
    EXPECT_EQ(purposesOf({}), "none");
}

// Each end a run comes to, after perform or after a button, as the real plug-ins reach it.
TEST(FunctionRuns, TheEndOfARunIsJudgedFromTheFunctionAndItsAlerts) {
    const auto fineEnvelope = [] {
        return parseDocument(R"({"class": "Envelope", "windowDuration": 0.001, "duration": 3.0, "envelope": [0.1, 1.0]})");
    };
    const auto overlapping = [] {
        return makeObject(std::vector<Params>{{{"start", Value(0.0)}, {"duration", Value(2.0)}, {"frequency", Value(440.0)}},
                                              {{"start", Value(0.5)}, {"duration", Value(0.5)}, {"frequency", Value(660.0)}}});
    };
    struct Case {
        std::string function;
        std::vector<std::pair<std::string, ObjectRef>> inputs;
        RunEnd afterPerform;
        std::optional<std::string> field = std::nullopt;  // then windowDurationField set so, and the default button pressed
        std::optional<RunEnd> afterButton = std::nullopt;
    };
    const Case cases[] = {
        {"Group_Minus", {{"minuend", events()}}, RunEnd::done},
        {"PitchTurnPoints", {{"source", overlapping()}}, RunEnd::refused},
        // The envelope's own windows apply at once; without a target there is nothing to hand back.
        {"ImposeLoudnessCurve", {{"envelope", envelope()}}, RunEnd::noResult},
        {"ImposeLoudnessCurve", {{"target", events()}, {"envelope", envelope()}}, RunEnd::done},
        // Windows too short: the dialog waits; an answer it refuses leaves it showing beside the alert.
        {"ImposeLoudnessCurve", {{"target", events()}, {"envelope", fineEnvelope()}}, RunEnd::dialog, "0.25", RunEnd::done},
        {"ImposeLoudnessCurve", {{"target", events()}, {"envelope", fineEnvelope()}}, RunEnd::dialog, "0", RunEnd::dialog},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function + (c.field ? " answered " + *c.field : std::string()));
        Made made(c.function);
        for (const auto& [purpose, object] : c.inputs) made.function->setInputForPurpose(object, purpose);
        made.function->perform();
        EXPECT_EQ(judgeRunEnd(*made.function, made.controller.alerts), c.afterPerform);
        EXPECT_EQ(dialogShowing(*made.function) != nullptr, c.afterPerform == RunEnd::dialog);
        if (!c.field) continue;
        const auto window = dialogShowing(*made.function);
        ASSERT_TRUE(window);
        EXPECT_EQ(setDialogField(*window, "windowDurationField", *c.field), "");
        window->defaultButton()->performClick(nullptr);
        EXPECT_EQ(judgeRunEnd(*made.function, made.controller.alerts), *c.afterButton);
        EXPECT_EQ(made.controller.alerts.empty(), *c.afterButton == RunEnd::done);
    }
    // Closed with its cancel button: neither done nor refused.
    Made importer("IndexedListImporter");
    importer.function->perform();
    ASSERT_EQ(judgeRunEnd(*importer.function, importer.controller.alerts), RunEnd::dialog);
    const auto window = dialogShowing(*importer.function);
    ASSERT_TRUE(window);
    for (const auto& b : window->buttons())
        if (b->isCancel()) b->performClick(nullptr);
    EXPECT_EQ(judgeRunEnd(*importer.function, importer.controller.alerts), RunEnd::unfinished);
    EXPECT_FALSE(dialogShowing(*importer.function));
}

// A dialog waits for the fields its resource marks as needed, as far as the host counts them
// unanswered.
TEST(FunctionRuns, ADialogWaitsForItsNeededFieldsWithoutAnAnswer) {
    Made made("ImposeLoudnessCurve");
    made.function->setInputForPurpose(events(), "target");
    made.function->perform();
    const auto window = dialogShowing(*made.function);
    ASSERT_TRUE(window);
    EXPECT_EQ(fieldsWaitedFor(*window, [](const ns::NSControl&) { return false; }), (std::vector<std::string>{"windowDurationField"}));
    EXPECT_TRUE(fieldsWaitedFor(*window, [](const ns::NSControl&) { return true; }).empty());
    // Fields not marked as needed are never waited for, answered or not.
    Made importer("IndexedListImporter");
    importer.function->perform();
    const auto form = dialogShowing(*importer.function);
    ASSERT_TRUE(form);
    const auto waited = fieldsWaitedFor(*form, [](const ns::NSControl&) { return false; });
    for (const auto& outlet : waited) EXPECT_TRUE(dialogFieldIsRequired(*form, outlet)) << outlet;
    EXPECT_LT(waited.size(), form->controls().size());
}

}  // namespace
