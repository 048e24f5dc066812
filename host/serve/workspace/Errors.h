#pragma once
// What the workspace's parts throw besides corvena::Failure, for the server to map to a status.

#include <stdexcept>

namespace corvena::host::serve {

// A document, stack or run the page names that is not there (404).
class NotFound : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A save that would replace a file changed on disk, or another file (409): the page asks first.
class Conflict : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A run the page cancelled, thrown from the progress a plug-in reports (the only moment a running
// plug-in calls the host): Runs puts its inputs back as they were.
class RunCancelled : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A call that names a revision the document has left (409, kind "stale"): another client's edit
// came first; the page shows the message and takes the document as it is now.
class StaleRevision : public Conflict {
public:
    using Conflict::Conflict;
};

}  // namespace corvena::host::serve
