/*
 * Builds the one-line text of an Error and the exception that carries both.
 */
#include "platform/core/Error.h"

namespace corvena {

std::string Error::message() const {
    std::string text = subject;
    if (!place.empty()) {
        if (!text.empty()) text += ':';
        text += place;
    }
    if (!text.empty() && !reason.empty()) text += ": ";
    text += reason;
    return text;
}

// The text is made from error_, since the parameter has been moved from; error_ must stay declared
// before message_.
Failure::Failure(Error error) : error_(std::move(error)), message_(error_.message()) {}

Failure::Failure(ErrorKind kind, std::string subject, std::string reason, std::string place)
    : Failure(Error{kind, std::move(subject), std::move(place), std::move(reason)}) {}

}  // namespace corvena
