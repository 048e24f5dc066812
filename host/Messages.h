#pragma once
// The command's messages on the terminal. Text from outside (a file name, a field's value, an
// event's name, a plug-in's alert or log line) may hold control bytes: printed raw, an escape
// sequence would move the cursor, recolour or retitle the user's terminal, or hide the message.

#include <string>
#include <string_view>

namespace corvena::host {

// text as it may be printed: each control character (U+0000 to U+001F, U+007F, and the C1
// controls U+0080 to U+009F) written as the document writer writes it in a string (\n, \r, \t,
// \b, \f, else \u001b), and each byte that is no part of well-formed UTF-8 as \xHH; the rest,
// and a text without such characters, as it is.
std::string printable(std::string_view text);

// The name a file given on the command line goes by in messages: "standard input" for "-",
// else the path as given.
inline std::string inputName(const std::string& path) { return path == "-" ? std::string("standard input") : path; }

// "corvena: MESSAGE" and a line feed on standard error, the message printable.
void report(std::string_view message);

}  // namespace corvena::host
