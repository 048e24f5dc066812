#include "IndexedListImporter.h"

#include <algorithm>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/ModelClasses.h"
#include "platform/text/Files.h"
#include "platform/text/Format.h"
#include "platform/text/Log.h"
#include "platform/text/Scanner.h"

using namespace corvena;

namespace {
bool isOn(const ns::NSButton& box) { return box.state() == ns::NSOnState; }
bool isOff(const ns::NSButton& box) { return box.state() == ns::NSOffState; }
}  // namespace

const ns::NibBindings& IndexedListImporter::nibBindings() const {
    using I = IndexedListImporter;
    static const ns::NibBindings table = ns::NibBindings()
                                             .outlet("window", &I::window)
                                             .outlet("parameterName", &I::parameterName)
                                             .outlet("position", &I::position)
                                             .outlet("startValue", &I::startValue)
                                             .outlet("startBox", &I::startBox)
                                             .outlet("durationValue", &I::durationValue)
                                             .outlet("durationBox", &I::durationBox)
                                             .outlet("volumeValue", &I::volumeValue)
                                             .outlet("volumeBox", &I::volumeBox)
                                             .outlet("frequencyValue", &I::frequencyValue)
                                             .outlet("frequencyBox", &I::frequencyBox)
                                             .outlet("descriptionValue", &I::descriptionValue)
                                             .outlet("descriptionBox", &I::descriptionBox)
                                             .outlet("nameValue", &I::nameValue)
                                             .outlet("nameBox", &I::nameBox)
                                             .outlet("other1ParName", &I::other1ParName)
                                             .outlet("other1Value", &I::other1Value)
                                             .outlet("other1Box", &I::other1Box)
                                             .outlet("other2ParName", &I::other2ParName)
                                             .outlet("other2Value", &I::other2Value)
                                             .outlet("other2Box", &I::other2Box)
                                             .outlet("successionBox", &I::successionBox)
                                             .action("import:", &I::import)
                                             .action("cancel:", &I::cancel);
    return table;
}

void IndexedListImporter::init() {
    Function::init();
    ns::loadNibNamedOwner(pathForResource("ILFSP_window", "json"), *this);
}

InputDescriptors IndexedListImporter::inputDescriptors() const { return {{purposes::empty, types::empty}}; }

void IndexedListImporter::perform() { window->makeKeyAndOrderFront(nullptr); }

void IndexedListImporter::cancel(ns::NSObject*) { window->orderOut(nullptr); }

void IndexedListImporter::setDefaultParametersForObject(const ObjectRef& event) const {
    if (isOn(*startBox)) event->setValueForKey(Value(startValue->doubleValue()), keys::start);
    if (isOn(*durationBox)) event->setValueForKey(Value(durationValue->doubleValue()), keys::duration);
    if (isOn(*volumeBox)) event->setValueForKey(Value(volumeValue->doubleValue()), keys::volume);
    if (isOn(*frequencyBox)) event->setValueForKey(Value(frequencyValue->doubleValue()), keys::frequency);
    if (isOn(*descriptionBox)) event->setValueForKey(Value(descriptionValue->stringValue()), "description");
    if (isOn(*nameBox)) event->setValueForKey(Value(nameValue->stringValue()), keys::name);
    if (isOn(*other1Box)) event->setValueForKey(Value(other1Value->stringValue()), other1ParName->stringValue());
    if (isOn(*other2Box)) event->setValueForKey(Value(other2Value->stringValue()), other2ParName->stringValue());
}

void IndexedListImporter::import(ns::NSObject*) {
    const DataFileRef dataFile = mainController().openNewDataFile();
    if (!dataFile) {
        mainController().presentAlertWithText("No coll file was chosen: nothing imported.");
        return;
    }
    Error error;
    const auto text = ns::stringWithContentsOfFileASCII(dataFile->filePath(), &error);
    if (!text) {
        mainController().presentAlertWithText(
            ns::stringWithFormat("The coll file %@ cannot be read as ASCII text: %@.", dataFile->filePath(), error.reason));
        return;
    }
    const ObjectRef result = outputObjectOfType(types::corvenaObject);
    float counter = 0.0f;
    std::size_t imported = 0;
    ns::NSScanner scanner(*text);
    for (;;) {
        scanner.scanUpToStringIntoString(", ");
        scanner.scanStringIntoString(", ");
        float value = 0.0f;
        for (int k = 1; k < position->intValue();) {
            if (!scanner.scanFloat(&value)) {
                scanner.scanStringIntoString(" ");
                break;
            }
            ++k;
        }
        if (!scanner.scanFloat(&value)) break;
        const ObjectRef event = mainController().newObjectOfClassNamedInPool(types::corvenaObject, nullptr);
        setDefaultParametersForObject(event);
        event->setValueForKey(Value(value), parameterName->stringValue());
        if (isOn(*successionBox) && isOn(*durationBox) && isOff(*startBox)) {
            event->setValueForKey(Value(durationValue->doubleValue() * static_cast<double>(counter)), keys::start);
            counter += 1.0f;
        }
        result->controller()->addSubObjectWithControllerWithUpdate(event->controller(), false);
        ++imported;
    }
    reportWhereTheImportEnded(dataFile->filePath(), scanner, imported);
    result->controller()->update();
    window->orderOut(nullptr);
    done();
}

void IndexedListImporter::reportWhereTheImportEnded(const std::string& path, const ns::NSScanner& scanner,
                                                    std::size_t imported) const {
    const std::string& text = scanner.string();
    if (text.find(", ") == std::string::npos) {
        ns::NSLog("%@: %@ holds no coll entry; nothing imported (a coll line is an index, \", \" and numbers, as in "
                  "\"1, 60 64 100;\")",
                  className(), path);
        return;
    }
    if (scanner.isAtEnd()) return;
    const auto before = text.begin() + static_cast<std::ptrdiff_t>(scanner.scanLocation());
    const auto line = static_cast<unsigned long>(std::count(text.begin(), before, '\n') + 1);
    const int chosen = std::max(1, position->intValue());
    if (imported == 0)
        ns::NSLog("%@: %@, line %@: the entry has no number at position %d; nothing imported", className(), path, line,
                  chosen);
    else
        ns::NSLog("%@: %@, line %@: the entry has no number at position %d, so the import ends there (%@ %@ imported)",
                  className(), path, line, chosen, static_cast<unsigned long>(imported), imported == 1 ? "entry" : "entries");
}

CORVENA_EXPORT_PLUGIN(IndexedListImporter, corvena::PluginKind::Function)
