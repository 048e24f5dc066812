/*
 * Checks the text an Error gives for different sets of empty parts, and that a Failure keeps its
 * fields and answers with that same text.
 */
#include <gtest/gtest.h>

#include "platform/core/Error.h"

namespace corvena {
namespace {

TEST(Error, MessageLeavesOutEmptyPartsAndTheirSeparators) {
    struct Case {
        Error error;
        const char* message;
    };
    // Each row lists kind, subject, place and reason. With a subject alone, no colon may trail;
    // with a place but no subject, none may lead.
    const Case cases[] = {
        {{ErrorKind::Input, "a.json", "3:7", "expected a value"}, "a.json:3:7: expected a value"},
        {{ErrorKind::Input, "a.json", "", "no such file"}, "a.json: no such file"},
        {{ErrorKind::Usage, "", "", "give a document"}, "give a document"},
        {{ErrorKind::Input, "", "3:7", "expected a value"}, "3:7: expected a value"},
        {{ErrorKind::Module, "m.so", "", ""}, "m.so"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.message(), c.message);
}

TEST(Failure, KeepsItsFieldsAndSaysTheirMessage) {
    // The place is left to its default, so it stays empty and adds no separator.
    const Failure failure(ErrorKind::Output, "out.png", "cannot write: No space left on device");
    EXPECT_EQ(failure.error().kind, ErrorKind::Output);
    EXPECT_EQ(failure.error().subject, "out.png");
    EXPECT_TRUE(failure.error().place.empty());
    EXPECT_STREQ(failure.what(), "out.png: cannot write: No space left on device");
}

}  // namespace
}  // namespace corvena
