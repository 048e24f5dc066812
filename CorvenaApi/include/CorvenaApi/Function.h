#pragma once
// Function: the base of every function plug-in.
//
// A run, as the host drives it:
//   1. create the class by name (Registry::createFunction), then init();
//   2. inputDescriptors(): the inputs it takes, by purpose and type;
//   3. setInputForPurpose() for each input the host has (an input it lacks is simply absent);
//   4. perform(): the plug-in reads its inputs (objectForPurpose), builds or changes an object,
//      hands it back (outputObjectOfType, setOutputObjectToObjectWithPurpose) and calls done();
//      a plug-in that refuses its input shows an alert (mainController) and returns without done;
//      a plug-in with a dialog may return from perform and call done later, from its action;
//   5. the host reads isDone() and outputObject();
//   6. reset() before the next run; then the host may go on from step 3.
// Threads: every call on the host's thread; a plug-in starts no thread.

#include <string>
#include <string_view>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/KeyValueStore.h"
#include "CorvenaApi/MainController.h"
#include "CorvenaApi/Plugin.h"

namespace corvena {

// One input of a function: its purpose ("source", "minuend") and type name ("CorvenaObject",
// "Envelope", "DataFile", "empty").
struct InputDescriptor {
    InputDescriptor() = default;
    InputDescriptor(std::string_view purpose, std::string_view type) : purpose(purpose), type(type) {}
    std::string purpose;
    std::string type;
    friend bool operator==(const InputDescriptor&, const InputDescriptor&) = default;
};
using InputDescriptors = std::vector<InputDescriptor>;

class Function : public Plugin {
public:
    ~Function() override;
    PluginKind kind() const final { return PluginKind::Function; }

    // -- Called by the host -------------------------------------------------------------------
    // After creation, once. Overrides call the base first (a dialog plug-in loads its dialog).
    virtual void init();
    // The inputs. The base answers one input, purpose "source" of type "CorvenaObject".
    virtual InputDescriptors inputDescriptors() const;
    // Whether the function reads an input object (base: true) and has a dialog (base: false).
    virtual bool needsInput() const;
    virtual bool hasInterface() const;
    // The run (step 4 above).
    virtual void perform() = 0;
    // Forgets the inputs, the output, the done state and the named settings. Overrides let go of
    // what they hold, then call the base.
    virtual void reset();

    // Binds object (null removes the input) to purpose for the next perform.
    void setInputForPurpose(ObjectRef object, std::string_view purpose);
    // The host and the plug-in share one main controller; the base uses silentMainController()
    // until the host sets one. The controller must outlive the function.
    void setMainController(MainController& controller) { mainController_ = &controller; }
    MainController& mainController() const { return *mainController_; }
    // After perform (or a dialog action): whether done was sent, and the result (null if none).
    bool isDone() const { return done_; }
    const ObjectRef& outputObject() const { return output_; }

    // -- Called by the plug-in on itself ----------------------------------------------------
    // The input bound to purpose; null when the host supplied none.
    ObjectRef objectForPurpose(std::string_view purpose) const;
    // A new empty object of the model class type ("CorvenaObject"), made the output. Each call
    // makes a new one; the last is the output.
    ObjectRef outputObjectOfType(std::string_view type);
    // Makes the input of purpose, changed in place, the output (none when that input is absent).
    void setOutputObjectToObjectWithPurpose(std::string_view purpose);
    // Ends a successful run.
    void done();

    // Named settings of the function (the base's dictionary); absent reads none.
    Value valueForKey(std::string_view key) const;
    void setValueForKey(const Value& value, std::string_view key);
    void removeValueForKey(std::string_view key);

protected:
    Function();

private:
    std::vector<std::pair<std::string, ObjectRef>> inputs_;
    ObjectRef output_;
    bool done_ = false;
    MainController* mainController_;
    KeyValueStore settings_;
};

}  // namespace corvena
