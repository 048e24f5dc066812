#include "serve/workspace/Recovery.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <system_error>

#include <fmt/format.h>

namespace corvena::host::serve {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSuffix = ".recovered.json";

// A name fit for a file: no "/", no leading dot, no control character.
std::string plainName(const std::string& name) {
    std::string plain;
    for (const char c : name) plain += (c == '/' || static_cast<unsigned char>(c) < 0x20) ? '_' : c;
    plain.erase(0, plain.find_first_not_of('.'));
    return plain.empty() ? "untitled" : plain;
}

}  // namespace

bool Recovery::isRecoveryFile(const std::string& relative) {
    const std::string name = fs::path(relative).filename().string();
    return name.size() > kSuffix.size() + 1 && name.front() == '.' && name.ends_with(kSuffix);
}

std::string Recovery::originalOf(const Folder& folder, const std::string& relative) {
    if (!isRecoveryFile(relative)) return {};
    const fs::path path(relative);
    const std::string name = path.filename().string();
    const std::string original = (path.parent_path() / (name.substr(1, name.size() - 1 - kSuffix.size()) + ".json")).generic_string();
    try {
        std::error_code error;
        if (fs::is_regular_file(folder.resolve(original), error)) return original;
    } catch (const Failure&) {
    }
    return {};
}

std::string Recovery::fileFor(const OpenDocuments::Document& doc) const {
    if (!doc.path.empty()) {
        const fs::path path(doc.path);
        return (path.parent_path() / ("." + plainName(path.stem().string()) + std::string(kSuffix))).generic_string();
    }
    std::string file = "." + plainName(doc.name) + std::string(kSuffix);
    for (const auto& [id, w] : written_)
        if (id != doc.id && w.path == file) return "." + plainName(doc.name) + fmt::format("-{}", doc.id) + std::string(kSuffix);
    return file;
}

void Recovery::keep(const OpenDocuments& documents) {
    std::lock_guard lock(mutex_);
    for (const auto& [id, doc] : documents.all()) {
        auto it = written_.find(id);
        if (!doc.modified) {
            if (it == written_.end()) continue;
            std::error_code error;
            fs::remove(fs::path(folder_.root()) / it->second.path, error);
            written_.erase(it);
            continue;
        }
        const std::string file = fileFor(doc);
        if (it != written_.end() && it->second.revision == doc.revision && it->second.path == file) continue;
        if (it != written_.end() && it->second.path != file) {
            std::error_code error;
            fs::remove(fs::path(folder_.root()) / it->second.path, error);
        }
        Written& w = written_[id];
        w.path = file;
        w.name = doc.name;
        w.original = doc.path;
        try {
            const std::string path = (fs::path(folder_.root()) / file).string();
            // The text the history holds is the document's compact text, written already: the
            // same bytes as a document of events whenever it holds an event.
            if (!doc.textUnsure && doc.object->subObjectsCount() > 0) host_.writeOutput(path, doc.history.current());
            else host_.writeDocument(*doc.object, path, false);
            w.revision = doc.revision;
            w.failed = false;
        } catch (const Failure& failure) {
            if (!w.failed) std::cerr << fmt::format("corvena: cannot keep the unsaved edits of {} in {}: {}\n", doc.name, file, failure.what());
            w.failed = true;
        }
    }
}

void Recovery::adopt(int id, const std::string& path, std::uint64_t revision) {
    std::lock_guard lock(mutex_);
    Written& w = written_[id];
    w.path = path;
    w.revision = revision;
}

std::vector<Recovery::File> Recovery::kept() const {
    std::lock_guard lock(mutex_);
    std::vector<File> files;
    for (const auto& [id, w] : written_)
        if (!w.failed) files.push_back({w.path, w.original, w.name});
    return files;
}

std::vector<Recovery::File> Recovery::find(const Folder& folder) {
    std::vector<File> files;
    std::error_code error;
    std::size_t looked = 0;
    for (fs::recursive_directory_iterator it(folder.root(), fs::directory_options::skip_permission_denied, error), end;
         !error && it != end && ++looked < 100'000; it.increment(error)) {
        std::error_code e;
        if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
        const std::string relative = folder.relativeOf(it->path().string());
        if (!isRecoveryFile(relative)) continue;
        const std::string name = it->path().filename().string();
        files.push_back({relative, originalOf(folder, relative), name.substr(1, name.size() - 1 - kSuffix.size())});
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
    return files;
}

}  // namespace corvena::host::serve
