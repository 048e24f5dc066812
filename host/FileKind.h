#pragma once
// What a file is, by its first bytes, so that a file of the wrong kind is named as what it is
// and the command that reads it ("tones.wav is a WAV file, not an event document: see corvena
// envelope"), instead of the fault a reader meets in it ("1:1: invalid value"). Used wherever
// the command reads an event document or a MIDI file, and only once that reading has failed:
// a file that reads is never second-guessed.

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"

namespace corvena::host {

enum class FileKind {
    Unknown,   // nothing read, or nothing recognised
    Document,  // text opening with { or [: JSON, so perhaps an event document
    Wav,       // RIFF/RF64 ... WAVE
    Aiff,      // FORM ... AIFF or AIFC
    Flac,
    Ogg,
    Mp3,       // an ID3 tag or an MPEG audio frame
    Midi,      // MThd
    MusicXml,  // <?xml ... <score-partwise (or -timewise), an .mxl archive, or a .musicxml, .xml or .mxl name
    Png,
    Pdf,
    Svg,
    Coll,      // text of coll entries: "INDEX, VALUES;"
    Text,      // any other text: lines, as a list of values
    Binary,    // bytes that are no text and no kind above
};

// The kind of a file whose first bytes (up to a few hundred) are head.
FileKind fileKindOfBytes(std::string_view head);

// The kind of the file at path by its first bytes (a file named .musicxml, .xml or .mxl whose
// bytes are of no other kind is a MusicXML score); "-" is standard input when it is a plain
// file (read from its start without moving it), else Unknown, as for a file that cannot be read.
FileKind fileKindOfFile(const std::string& path);

// Whether path is named as a MusicXML score: .musicxml, .xml or .mxl (compressed), in any case.
bool namedAsMusicXml(const std::string& path);

// "a WAV file", "an event document", "a text file": the kind with its article.
std::string describeFileKind(FileKind kind);

// What to say when path was read as an event document and failed, for a file of another kind:
// an Input error "PATH is a WAV file, not an event document: see corvena envelope". None when
// the file is of no kind known here, or may be a document (then the reader's fault stands).
std::optional<Error> notADocument(const std::string& path);
// The same for a file named path whose first bytes are head (read from a descriptor already).
std::optional<Error> notADocument(const std::string& path, std::string_view head);

// The same for a file read as a MIDI file: "theme.json is an event document, not a MIDI file:
// ...". None when the file is of no other known kind.
std::optional<Error> notAMidiFile(const std::string& path);

}  // namespace corvena::host
