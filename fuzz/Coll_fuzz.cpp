// The coll reader (IndexedListImporter, its code linked in, its dialog from its source folder) on any bytes: the first
// byte chooses the position and the boxes, the rest is the file. Each import either refuses the
// file with an alert (bytes above 127) and no result, or ends with done and one event per entry
// read, each holding the chosen key.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "CorvenaApi/MainController.h"
#include "CorvenaApi/ModelClasses.h"
#include "CorvenaTesting/Plugins.h"
#include "IndexedListImporter.h"
#include "platform/dialogs/Controls.h"
#include "platform/dialogs/Nib.h"
#include "platform/text/Log.h"

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "Coll_fuzz: %s\n", what);
    std::abort();
}

class Controller : public corvena::MainController {
public:
    void presentAlertWithText(const std::string&) override { ++alerts; }
    corvena::DataFileRef openNewDataFile() override { return corvena::DataFile::make(path); }
    std::string path;
    int alerts = 0;
};

struct Importer {
    std::shared_ptr<IndexedListImporter> function = std::make_shared<IndexedListImporter>();
    std::shared_ptr<ns::NSWindow> window;
    Controller controller;

    Importer() {
        ns::setSystemLogEnabled(false);  // a file without entries logs a line; not to syslog at this rate
        controller.path = (std::filesystem::temp_directory_path() / ("corvena-coll-fuzz-" + std::to_string(::getpid()) + ".coll")).string();
        corvena::test::PluginMaker::name(*function, "IndexedListImporter",
                                            std::string(CORVENA_SOURCE_DIR) + "/bundles/Functions/IndexedListImporter");
        function->setMainController(controller);
        function->init();
        window = function->ownedWindows().at(0);
    }
    ~Importer() { ::unlink(controller.path.c_str()); }

    void set(const char* outlet, const std::string& text) {
        std::dynamic_pointer_cast<ns::NSTextField>(window->controlWithOutletName(outlet))->setStringValue(text);
    }
    void box(const char* outlet, int state) {
        std::dynamic_pointer_cast<ns::NSButton>(window->controlWithOutletName(outlet))->setState(state);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Importer importer;
    if (size == 0) return 0;
    const unsigned choice = data[0];
    std::FILE* file = std::fopen(importer.controller.path.c_str(), "wb");
    if (!file) fail("cannot write the input file");
    std::fwrite(data + 1, 1, size - 1, file);
    std::fclose(file);

    importer.function->reset();
    importer.controller.alerts = 0;
    importer.set("parameterName", "pitch");
    importer.set("position", std::to_string(static_cast<int>(choice % 6) - 1));  // -1 to 4
    importer.box("durationBox", (choice >> 3) & 1);
    importer.box("startBox", (choice >> 4) & 1 ? ns::NSMixedState : ns::NSOffState);
    importer.box("successionBox", (choice >> 5) & 1);
    importer.function->perform();
    importer.window->defaultButton()->performClick(nullptr);

    bool ascii = true;
    for (std::size_t i = 1; i < size; ++i) ascii = ascii && data[i] < 0x80;
    if (!ascii) {
        if (importer.function->isDone() || importer.controller.alerts != 1) fail("a file that is not ASCII was not refused");
        return 0;
    }
    if (!importer.function->isDone() || !importer.function->outputObject()) fail("an ASCII file did not end with done");
    for (const auto& event : *importer.function->outputObject()->subObjects())
        if (event->valueForKey("pitch").kind() != corvena::Value::Kind::Float) fail("an event without its number");
    return 0;
}
