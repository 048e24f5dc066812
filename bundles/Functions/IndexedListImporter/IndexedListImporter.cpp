/*
 * Turns a coll text file into a new object with one event per entry, taking a single number from
 * each entry at the position chosen in a dialog. perform just shows the dialog; its import action
 * checks the keys, asks for the file and then moves one scanner through the text, entry by entry,
 * until an entry has no number at that position or the text ends. Beside the scan, a tally of
 * skipped entries and cut numbers is kept for the closing log line. A failed check returns before
 * the output object is requested and leaves the dialog open. init must come first, since the
 * outlets are used unchecked.
 */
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
// isOff is a test of its own and not the opposite of isOn: a state that is neither value answers
// false to both.
bool isOn(const ns::NSButton& box) { return box.state() == ns::NSOnState; }
bool isOff(const ns::NSButton& box) { return box.state() == ns::NSOffState; }

// Empty text counts as blank too, since the search then finds nothing.
bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string_view::npos;
}

// The 1-based line of offset in text.
unsigned long lineOf(const std::string& text, std::size_t offset) {
    const auto end = text.begin() + static_cast<std::ptrdiff_t>(std::min(offset, text.size()));
    return static_cast<unsigned long>(std::count(text.begin(), end, '\n') + 1);
}

// What the reading passes over in silence, counted for the import's one line.
struct Passed {
    std::size_t withoutSeparator = 0;  // entries without ", ", lost with the text around them
    std::size_t firstWithout = 0;      // the offset of the first of them
    std::size_t cutShort = 0;          // chosen numbers that run into other text ("0x3C" reads 0)
    std::size_t firstCut = 0;          // the offset of the first of them
    std::string firstCutText;          // its text up to the next blank
};

// Counts the entries lost inside text[from, to), the stretch passed over before an entry's
// ", " (or to the end of the text): split at the entries' ends (";" in a coll file, else line
// ends), every piece that is not blank but the first (the rest of the entry read before) and
// the last (the next entry's index) is an entry without ", ". With no entry before it, the
// first piece counts too; at the end of the text, the last does.
void countEntriesWithoutSeparator(const std::string& text, std::size_t from, std::size_t to, bool first, bool last,
                                  char end, Passed& passed) {
    // Example: in "1, 60; 2 61; 3, 62;" the scanner stands after 60, and the stretch up to the
    // next ", " is "; 2 61; 3". It splits into an empty piece, " 2 61" and " 3"; the middle one is
    // the lost entry.
    std::vector<std::pair<std::size_t, std::size_t>> pieces;
    for (std::size_t at = from;;) {
        const std::size_t stop = text.find(end, at);
        // The search runs through the whole text, so an end found at or past to belongs to a later
        // stretch and the last piece is closed at to.
        if (stop == std::string::npos || stop >= to) {
            pieces.emplace_back(at, to);
            break;
        }
        pieces.emplace_back(at, stop);
        at = stop + 1;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // A lone piece is first and last at once, so it counts only with both flags set, that is,
        // when the text has no ", " at all.
        if ((i == 0 && !first) || (i + 1 == pieces.size() && !last)) continue;
        const auto [a, b] = pieces[i];
        if (isBlank(std::string_view(text).substr(a, b - a))) continue;
        // The offset moves past leading blanks, so the reported line is that of the entry's text
        // and not of the line break before it.
        if (passed.withoutSeparator++ == 0) passed.firstWithout = a + (text.find_first_not_of(" \t\n\r\v\f", a) - a);
    }
}
// The clauses of the import's line for what was passed over, each starting "; "; empty for none.
std::string describe(const std::string& text, const Passed& passed) {
    std::string clauses;
    if (passed.withoutSeparator > 0)
        clauses += ns::stringWithFormat("; %@ %@ without \", \" after the index skipped (the first at line %@)",
                                        static_cast<unsigned long>(passed.withoutSeparator),
                                        passed.withoutSeparator == 1 ? "entry" : "entries", lineOf(text, passed.firstWithout));
    // The logged number goes through float because the scan reads into a float; the line then
    // shows the value as it was imported.
    if (passed.cutShort > 0)
        clauses += ns::stringWithFormat("; %@ %@ into other text, read up to it (the first at line %@: \"%@\" read as %@)",
                                        static_cast<unsigned long>(passed.cutShort),
                                        passed.cutShort == 1 ? "number runs" : "numbers run", lineOf(text, passed.firstCut),
                                        passed.firstCutText,
                                        Value(static_cast<double>(static_cast<float>(ns::doubleValueOfString(passed.firstCutText)))).stringValue());
    return clauses;
}
}  // namespace

const ns::NibBindings& IndexedListImporter::nibBindings() const {
    using I = IndexedListImporter;
    // The table holds member pointers and no object, so one static copy serves every instance.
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

// The one input has the empty purpose and type, and nothing below reads it: the data comes from
// the chosen file.
InputDescriptors IndexedListImporter::inputDescriptors() const { return {{purposes::empty, types::empty}}; }

// The run is not finished here: done is called at the end of import, and cancel hides the window
// without calling it.
void IndexedListImporter::perform() { window->makeKeyAndOrderFront(nullptr); }

void IndexedListImporter::cancel(ns::NSObject*) { window->orderOut(nullptr); }

// Writes the value of each ticked box. The two free parameters are stored as strings, even when
// they look like numbers. Later lines win on a shared key: with "volume" as the first free key,
// its text replaces the number from the volume box.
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

// Gives the first reason found, or an empty string when the keys can be used. The main key is
// checked in every case; the free keys count just when their boxes are ticked, as
// setDefaultParametersForObject ignores them otherwise.
std::string IndexedListImporter::unusableKey() const {
    const auto refused = [](const ns::NSTextField& field) -> std::string {
        const std::string key = field.stringValue();
        if (key.empty()) return ns::stringWithFormat("The key in %@ is empty: name the key to store the value under.", field.outletName());
        if (keys::isReservedKey(key))
            return ns::stringWithFormat("The key \"%@\" in %@ is one the document keeps for itself (\"class\" names an "
                                        "event's class, \"subObjects\" holds its events): choose another.",
                                        key, field.outletName());
        return {};
    };
    if (auto why = refused(*parameterName); !why.empty()) return why;
    if (isOn(*other1Box))
        if (auto why = refused(*other1ParName); !why.empty()) return why;
    if (isOn(*other2Box))
        if (auto why = refused(*other2ParName); !why.empty()) return why;
    return {};
}

void IndexedListImporter::import(ns::NSObject*) {
    // A key the document keeps for itself would drop every imported number when written.
    if (const auto why = unusableKey(); !why.empty()) {
        mainController().presentAlertWithText(why);
        return;
    }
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
    const std::string key = parameterName->stringValue();
    // Succession lays the events end to end, so it needs a duration to step by and gives way when
    // a fixed start is ticked.
    const bool succession = isOn(*successionBox) && isOn(*durationBox) && isOff(*startBox);
    float counter = 0.0f;
    std::size_t imported = 0;
    ns::NSScanner scanner(*text);
    // Entries end at ";" in a coll file; a text without any ends them at line ends.
    const char entryEnd = text->find(';') != std::string::npos ? ';' : '\n';
    Passed passed;
    for (bool firstEntry = true;; firstEntry = false) {
        // The stretch is examined before the scanner moves, because the next two scans jump over
        // it without a trace.
        const std::size_t from = scanner.scanLocation();
        const std::size_t separator = text->find(", ", from);
        countEntriesWithoutSeparator(*text, from, separator == std::string::npos ? text->size() : separator, firstEntry,
                                     separator == std::string::npos, entryEnd, passed);
        // This also passes the unread rest of the entry before. With no further ", " the scanner
        // runs to the end of the text, the number scan below fails, and the loop ends in the
        // ordinary way.
        scanner.scanUpToStringIntoString(", ");
        scanner.scanStringIntoString(", ");
        float value = 0.0f;
        // Reads and drops the numbers before the chosen one. For position 3 in "1, 60 64 100;" it
        // consumes 60 and 64, and the scan below reads 100. A position of 1 or less skips none. If
        // a number is missing, the scan below fails as well and the import stops.
        for (int k = 1; k < position->intValue();) {
            if (!scanner.scanFloat(&value)) {
                scanner.scanStringIntoString(" ");
                break;
            }
            ++k;
        }
        // Taken before the scan, which moves the location past the number. With nothing but blanks
        // left, the search finds no offset and the minimum turns that into the text's size.
        const std::size_t numberAt = std::min(text->find_first_not_of(" \t\n\r\v\f", scanner.scanLocation()), text->size());
        if (!scanner.scanFloat(&value)) break;
        // A number that runs into other text is read up to it, as the platform reads numbers.
        if (const std::size_t after = scanner.scanLocation();
            after < text->size() && std::string_view(" \t\n\r\v\f;,").find((*text)[after]) == std::string_view::npos) {
            // "0x3C" is read as 0 and leaves the scanner at "x", which is no blank, ";" or ",".
            // The whole run of characters is kept for the first such number, to be quoted in the
            // log.
            if (passed.cutShort++ == 0) {
                passed.firstCut = numberAt;
                passed.firstCutText = text->substr(numberAt, text->find_first_of(" \t\n\r\v\f;,", numberAt) - numberAt);
            }
        }
        const ObjectRef event = mainController().newObjectOfClassNamedInPool(types::corvenaObject, nullptr);
        // The keys in the dialog's order: the entry's key first, then start, then the other
        // defaults; the values as set in turn below, so the entry's number still wins.
        event->setValueForKey(Value(value), key);
        // The 0.0 holds the place of start in the key order; the real value follows once the
        // defaults are in.
        if (succession && key != keys::start) event->setValueForKey(Value(0.0), keys::start);
        setDefaultParametersForObject(event);
        event->setValueForKey(Value(value), key);
        if (succession) {
            // With a duration of 0.5 the events start at 0, 0.5, 1.0 and so on. The counter moves
            // per imported event, so skipped entries leave no gap.
            event->setValueForKey(Value(durationValue->doubleValue() * static_cast<double>(counter)), keys::start);
            counter += 1.0f;
        }
        // Added without an update; a single one follows after the loop.
        result->controller()->addSubObjectWithControllerWithUpdate(event->controller(), false);
        ++imported;
    }
    reportWhereTheImportEnded(dataFile->filePath(), scanner, imported, describe(*text, passed));
    result->controller()->update();
    window->orderOut(nullptr);
    done();
}

void IndexedListImporter::reportWhereTheImportEnded(const std::string& path, const ns::NSScanner& scanner,
                                                    std::size_t imported, const std::string& passedOver) const {
    const std::string& text = scanner.string();
    // Without a ", " no entry could have been read, so the line explains the expected form and
    // leaves out the tally.
    if (text.find(", ") == std::string::npos) {
        ns::NSLog("%@: %@ holds no coll entry; nothing imported (a coll line is an index, \", \" and numbers, as in "
                  "\"1, 60 64 100;\")",
                  className(), path);
        return;
    }
    const std::string& silent = passedOver;
    const auto count = [](std::size_t n) { return ns::stringWithFormat("%@ %@", static_cast<unsigned long>(n), n == 1 ? "entry" : "entries"); };
    // Reaching the end is the normal finish and is logged just when something was passed over.
    // Anywhere else, the scanner still stands where the number was missing, which gives the line
    // to report.
    if (scanner.isAtEnd()) {
        if (!silent.empty()) ns::NSLog("%@: %@: %@ imported%@", className(), path, count(imported), silent);
        return;
    }
    const unsigned long line = lineOf(text, scanner.scanLocation());
    // The import treats a position below 1 as the first, so the message names it that way.
    const int chosen = std::max(1, position->intValue());
    if (imported == 0)
        ns::NSLog("%@: %@, line %@: the entry has no number at position %d; nothing imported%@", className(), path, line,
                  chosen, silent);
    else
        ns::NSLog("%@: %@, line %@: the entry has no number at position %d, so the import ends there (%@ imported)%@",
                  className(), path, line, chosen, count(imported), silent);
}

CORVENA_EXPORT_PLUGIN(IndexedListImporter, corvena::PluginKind::Function)
