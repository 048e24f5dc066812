// Functions for the server's tests, one per FIXTURE_VARIANT, named FIXTURE_CLASS_NAME. Each takes
// one document ("source").

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "CorvenaApi/Function.h"
#include "CorvenaApi/MainController.h"

#define EXPORT_FIXTURE(ClassName, Kind) CORVENA_EXPORT_PLUGIN(ClassName, Kind)

class FIXTURE_CLASS_NAME final : public corvena::Function {
public:
    void perform() override {
        const corvena::ObjectRef source = objectForPurpose("source");
        if (!source) return;
#if FIXTURE_VARIANT == 0
        // Renames the document step by step for its "seconds" (a hundred steps), reporting each.
        const double seconds = source->valueForKey("seconds").doubleValue();
        mainController().setProgressTask("Renaming slowly");
        mainController().displayProgress(true);
        for (int step = 0; step < 100; ++step) {
            source->setValueForKey(corvena::Value("renamed, step " + std::to_string(step)), "name");
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds / 100));
            mainController().setProgress(static_cast<float>(step + 1));
        }
        mainController().displayProgress(false);
        source->setValueForKey(corvena::Value("renamed"), "name");
        setOutputObjectToObjectWithPurpose("source");
        done();
#elif FIXTURE_VARIANT == 1
        // Changes its input halfway, then fails.
        source->setValueForKey(corvena::Value("half done"), "name");
        throw std::runtime_error("the fixture fails on purpose");
#elif FIXTURE_VARIANT == 2
        // Changes its input halfway, then takes the process down.
        source->setValueForKey(corvena::Value("half done"), "name");
        ::raise(SIGSEGV);
#endif
    }
};
EXPORT_FIXTURE(FIXTURE_CLASS_NAME, corvena::PluginKind::Function)
