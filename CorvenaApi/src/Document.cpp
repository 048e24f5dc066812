#include "CorvenaApi/Document.h"

namespace corvena {

ObjectRef readDocument(std::string_view, const std::string& name, std::string* error) {
    if (error) *error = name + ":1:1: documents are not read yet";
    return nullptr;
}

ObjectRef readDocumentFile(const std::string& path, std::string* error) { return readDocument({}, path, error); }

std::string writeDocument(const CorvenaObject&, bool) { return "{}\n"; }

}  // namespace corvena
