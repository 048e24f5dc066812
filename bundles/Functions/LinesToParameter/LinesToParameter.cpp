/*
 * Writes the lines of a text file into one key of a target's events, in time order. It works in
 * two stages: perform fills the pop-up from the target's keys and shows the dialog, and OK, called
 * from the dialog, fetches both inputs again, checks them and only then changes the target. Every
 * refusal comes before the sort, so a refused run leaves the events as they were.
 */
#include "LinesToParameter.h"

#include "CorvenaApi/ModelClasses.h"
#include "platform/text/Files.h"
#include "platform/text/Format.h"
#include "platform/text/Lines.h"

using namespace corvena;

const ns::NibBindings& LinesToParameter::nibBindings() const {
    static const ns::NibBindings table =
        ns::NibBindings().outlet("pop", &LinesToParameter::pop).action("OK:", &LinesToParameter::OK);
    return table;
}

void LinesToParameter::init() {
    Function::init();
    ns::loadNibNamedOwner(pathForResource("AVL_win", "json"), *this);
}

InputDescriptors LinesToParameter::inputDescriptors() const { return {{"target", types::corvenaObject}, {"list", types::dataFile}}; }

std::vector<std::string> LinesToParameter::linesFromString(const std::string& text) const { return ns::linesOfString(text); }

void LinesToParameter::refuse(const std::string& text) {
    mainController().presentAlertWithText(text);
    // The window is reached through the pop-up, so init must have connected that outlet first.
    if (auto window = pop->window()) window->orderOut(nullptr);
}

void LinesToParameter::perform() {
    // Emptied first, or a second run would add its keys to those of the last target.
    pop->removeAllItems();
    const ObjectRef target = objectForPurpose("target");
    if (!target) {
        mainController().presentAlertWithText("No target: there are no events to write the lines into.");
        return;
    }
    for (const auto& key : target->allKeysRecursively()) {
        if (key == "date" || key == "offsetKeys" || key == keys::subObjects) continue;
        pop->addItemWithTitle(key);
    }
    pop->window()->makeKeyAndOrderFront(nullptr);
}

void LinesToParameter::OK(ns::NSObject*) {
    const auto listFile = std::dynamic_pointer_cast<DataFile>(objectForPurpose("list"));
    if (!listFile) return refuse("No list file: there are no lines to write.");
    Error error;
    const auto text = ns::stringWithContentsOfFileASCII(listFile->filePath(), &error);
    if (!text)
        return refuse(ns::stringWithFormat("The list file %@ cannot be read as ASCII text: %@; nothing was changed.",
                                           listFile->filePath(), error.reason));
    const std::vector<std::string> lines = linesFromString(*text);
    const ObjectRef target = objectForPurpose("target");
    if (!target) return refuse("No target: there are no events to write the lines into.");
    // Refused only when there are events: a target without any passes even with an empty list, the
    // loop does nothing and the run still ends in done.
    if (lines.empty() && target->subObjectsCount() > 0)
        return refuse(ns::stringWithFormat("The list file %@ holds no lines; nothing was changed.", listFile->filePath()));
    if (pop->titleOfSelectedItem().empty() && target->subObjectsCount() > 0) return refuse("No parameter key is selected; nothing was changed.");

    const ObjectListRef events = target->subObjects();
    // Sorted before the loop, so that i counts the events in time order.
    target->sortChronologically();
    for (std::size_t i = 0; i < events->size(); ++i) {
        const std::string& value = lines[i % lines.size()];
        (*events)[i]->setValueForKey(Value(value), pop->titleOfSelectedItem());
    }
    pop->window()->orderOut(nullptr);
    setOutputObjectToObjectWithPurpose("target");
    done();
}

CORVENA_EXPORT_PLUGIN(LinesToParameter, corvena::PluginKind::Function)
