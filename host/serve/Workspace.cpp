#include "Workspace.h"

#include "serve/workspace/Exports.h"
#include "serve/workspace/OpenDocuments.h"
#include "serve/workspace/Runs.h"
#include "serve/workspace/Stacks.h"
#include "serve/workspace/Touch.h"

namespace corvena::host::serve {

Workspace::Workspace(Host& host, const Folder& folder, WorkspaceOptions options)
    : documents_(std::make_unique<OpenDocuments>(host, folder, options.historyBytes)),
      stacks_(std::make_unique<Stacks>(host, *documents_, options)),
      runs_(std::make_unique<Runs>(host, folder, *documents_)),
      touch_(std::make_unique<Touch>(*documents_, *stacks_, options)),
      exports_(std::make_unique<Exports>(host, folder, *documents_, *stacks_, options)) {}

Workspace::~Workspace() = default;

}  // namespace corvena::host::serve
