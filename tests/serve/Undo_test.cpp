// Undo and redo of an edit made through a stack, without a server: the texts they restore are
// the exact texts the document had just before and after the edit, when showing the document
// reordered it first (the pitch grid sorts its events by frequency as it binds them), whether
// the text of the reordered document was written at an idle moment or at the edit itself.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "serve/Folder.h"
#include "serve/Workspace.h"
#include "serve/workspace/History.h"
#include "serve/workspace/OpenDocuments.h"
#include "serve/workspace/Stacks.h"
#include "serve/workspace/Touch.h"

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;

rapidjson::Document parsed(const std::string& text) {
    rapidjson::Document d;
    d.Parse(text.c_str());
    return d;
}

TEST(Undo, RestoresTheExactTextsAroundAMoveOfADocumentItsLayersReordered) {
    const std::string folderPath = corvena::test::temporaryDirectory() + "/undo-reordered";
    fs::remove_all(folderPath);
    fs::create_directories(folderPath);
    {
        // Out of frequency order, and out of time order (the time grid sorts by start).
        std::ofstream file(folderPath + "/mixed.json");
        file << R"({"name": "mixed", "subObjects": [)"
             << R"({"start": 0.5, "duration": 0.2, "volume": -12.0, "pitchF": 72.0, "frequency": 523.2511},)"
             << R"({"start": 0.0, "duration": 0.2, "volume": -20.0, "pitchF": 60.0, "frequency": 261.6256},)"
             << R"({"start": 1.0, "duration": 0.2, "volume": -6.0, "pitchF": 64.0, "frequency": 329.6276},)"
             << R"({"start": 0.25, "duration": 0.2, "volume": -15.0, "pitchF": 67.0, "frequency": 391.9954}]})";
    }
    const std::string command = std::string(CORVENA_BINARY_DIR) + "/bin/corvena";
    for (const bool writtenWhenIdle : {false, true}) {
        SCOPED_TRACE(writtenWhenIdle ? "written at an idle moment" : "written at the edit");
        Host host(command);
        const Folder folder(folderPath);
        WorkspaceOptions options;
        options.rowSize = ns::NSMakeSize(1200, 150);
        Workspace workspace(host, folder, options);
        OpenDocuments& documents = workspace.documents();
        const int id = parsed(documents.open("mixed.json"))["id"].GetInt();
        const std::string read = compactText(*documents.document(id).object);
        const auto layout = parsed(workspace.stacks().stack({id}, 0));
        int lane = -1;
        for (rapidjson::SizeType r = 0; r < layout["rows"].Size(); ++r)
            if (std::string(layout["rows"][r]["view"].GetString()) == "BreakpointLaneView") lane = static_cast<int>(r);
        ASSERT_GE(lane, 0);
        const std::string shown = compactText(*documents.document(id).object);
        ASSERT_NE(shown, read) << "showing the document reorders it: the case this test is for";
        if (writtenWhenIdle) {
            EXPECT_TRUE(documents.writeOneChangedOutside());
            EXPECT_FALSE(documents.writeOneChangedOutside());
        }

        const auto knobs = parsed(workspace.touch().childViews({id}, static_cast<std::size_t>(lane), 0, std::nullopt));
        const auto& knob = knobs["knobs"][1];
        const auto moved = parsed(workspace.touch().moveChildView(
            {id}, static_cast<std::size_t>(lane), 0, documents.revisionOf(id), knob["index"].GetInt(),
            ns::NSMakePoint(static_cast<float>(knob["x"].GetDouble()), static_cast<float>(knob["y"].GetDouble() + 20))));
        ASSERT_TRUE(moved["changed"].GetBool());
        const std::string after = compactText(*documents.document(id).object);
        ASSERT_NE(after, shown);
        EXPECT_EQ(documents.document(id).history.undoSteps(), 1u);
        EXPECT_LT(documents.document(id).history.bytes(), shown.size()) << "a step keeps what changed, not the text";
        // The text the history holds is what a document of events is written as (the recovery
        // file of the unsaved edits is written from it).
        const std::string written = folderPath + "/written.json";
        host.writeDocument(*documents.document(id).object, written, false);
        std::ifstream in(written, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), documents.textOf(documents.document(id)));

        documents.undo(id, documents.revisionOf(id));
        EXPECT_EQ(compactText(*documents.document(id).object), shown);
        EXPECT_FALSE(parsed(documents.documentJson(id))["modified"].GetBool());
        // Shown again (rebuilt on the undone document), then forward and back again.
        workspace.stacks().stack({id}, 0);
        documents.redo(id, documents.revisionOf(id));
        EXPECT_EQ(compactText(*documents.document(id).object), after);
        workspace.stacks().stack({id}, 0);
        documents.undo(id, documents.revisionOf(id));
        EXPECT_EQ(compactText(*documents.document(id).object), shown);
    }
}

}  // namespace
}  // namespace corvena::host::serve
