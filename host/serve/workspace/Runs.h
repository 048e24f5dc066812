#pragma once
// The runs of functions on the open documents: the functions there are, a run with its inputs,
// and the runs that wait for the page to answer their dialog. What a run changes in a document
// is one step of its history; what it makes is opened as a new document. A run cancelled (the
// progress it reports throws RunCancelled) changes nothing: its inputs are put back.
//
// Threads: the host thread's alone (HostThread.h): a run makes plug-in calls. Failures thrown as
// corvena::Failure or NotFound (Errors.h).

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CorvenaApi/Function.h"
#include "Host.h"
#include "serve/Folder.h"
#include "serve/workspace/Errors.h"
#include "serve/workspace/OpenDocuments.h"

namespace corvena::host::serve {

class Runs {
public:
    Runs(Host& host, const Folder& folder, OpenDocuments& documents);
    ~Runs();

    // The functions: {"functions": [{"name", "inputs": [{"purpose", "type"}], "needsInput",
    // "hasDialog"}]}.
    std::string functions();
    // Runs function with its inputs (purpose to document id, or for a "DataFile" to a file of the
    // folder) and dataFile (what openNewDataFile answers; may be empty). revisions names the
    // revision the page saw of each input document: Conflict when one moved on, refused when one
    // is missing. Answers runJson's forms. A run that fails, is refused or is closed without a
    // result leaves its input documents exactly as they were (the plug-in works on copies of
    // them, dropped then); one that is done is one step of each document it changed.
    std::string run(const std::string& function, const std::map<std::string, int>& documentInputs,
                    const std::map<std::string, std::string>& fileInputs, const std::string& dataFile,
                    const std::map<int, std::uint64_t>& revisions);
    // Answers the dialog of run: fields set (outlet to value), then button pressed (its action or
    // title; empty: the default button).
    std::string answer(int run, const std::map<std::string, std::string>& fields, const std::string& button);
    // Forgets a run that waits for its dialog (the page closed it without a button): its input
    // documents stay as they were before it.
    void discard(int run);

private:
    using Document = OpenDocuments::Document;
    struct PendingRun {
        int id = 0;
        std::string name;
        std::shared_ptr<Function> function;
        std::map<int, std::string> before;  // the input documents' texts before the run
        std::map<int, std::uint64_t> revisions;  // ... and their revisions
        std::map<int, ObjectRef> copies;  // ... and the copies the plug-in works on
        // The folder's files the plug-in is given (its inputs and the data file it may ask for),
        // held open while the run lasts: it opens them by their descriptors' paths.
        std::shared_ptr<std::vector<Folder::HeldFile>> held = std::make_shared<std::vector<Folder::HeldFile>>();
    };

    Document& document(int id) { return documents_.document(id); }
    std::string documentJson(int id) const { return documents_.documentJson(id); }
    // What a run answers once perform or a button returned.
    std::string afterRun(std::unique_ptr<PendingRun> run);
    std::string dialogJson(const PendingRun& run) const;
    // performs step (the run's perform or a button's click) on the run's copies: memory running
    // out is a Failure of its own, a plug-in's exception one of kind Module; a run the page
    // cancelled answers its "cancelled" state (its copies go with it, so nothing changed).
    template <class Step>
    std::optional<std::string> guarded(const PendingRun& run, Step&& step);
    // What step (the rest of a run) answers or throws, with the paths of the files held for the
    // run named as the files' own.
    template <class Step>
    static std::string shownAs(const std::vector<Folder::HeldFile>& held, Step&& step);

    Host& host_;
    const Folder& folder_;
    OpenDocuments& documents_;
    int nextRun_ = 1;
    std::optional<std::string> functions_;
    std::map<int, std::unique_ptr<PendingRun>> runs_;
};

}  // namespace corvena::host::serve
