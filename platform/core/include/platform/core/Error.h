#pragma once
// Error: the one shape in which a failure travels, in every layer: from the stand-ins, the
// document reader and writer and the registry up to the command, which prints it on one line and
// maps its kind to an exit code. Fields are kept apart so that no caller ever parses a message
// to recover one. It lives in the core library, below every platform service, so that each of
// them and everything above speaks it.
//
// Code that can fail either answers false or null and fills an Error* it was given (when not
// null), or throws Failure where a failure must unwind several calls. Plug-ins never see
// either: a plug-in that refuses its input shows an alert and returns without done.

#include <exception>
#include <string>
#include <utility>

namespace corvena {

// What failed, as the command reports it (exit codes in parentheses).
enum class ErrorKind : int {
    Usage,        // a command line the command cannot follow: unknown name, bad option (2)
    Input,        // a file or value that cannot be read or is malformed (2)
    Output,       // a result that cannot be written: folder, disk full, closed stream (2)
    OutOfMemory,  // memory ran out while reading or running (2)
    Refused,      // a plug-in refused its input and said why in an alert (1)
    Module,       // a plug-in module that cannot be loaded (3)
};

struct Error {
    ErrorKind kind = ErrorKind::Input;
    std::string subject;  // the file, module, object or name that failed; may be empty
    std::string place;    // where in it: "LINE:COLUMN" of a document, a step; may be empty
    std::string reason;   // what is wrong, in words, without a final full stop

    // "subject:place: reason", each part and its separator left out when empty.
    std::string message() const;
};

// An Error thrown. what() is its message.
class Failure : public std::exception {
public:
    explicit Failure(Error error);
    Failure(ErrorKind kind, std::string subject, std::string reason, std::string place = {});
    const Error& error() const noexcept { return error_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    Error error_;
    std::string message_;
};

}  // namespace corvena
