#include "FileKind.h"
#include "Messages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>

#include <fmt/format.h>

namespace corvena::host {

namespace {

constexpr std::size_t kHeadSize = 512;

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Text: no NUL and no control character but tab, line feed, carriage return and form feed.
// Bytes from 0x80 pass (UTF-8, or another 8-bit encoding).
bool isText(std::string_view head) {
    return std::none_of(head.begin(), head.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\r' && u != '\f') || u == 0x7f;
    });
}

// A coll entry: "INDEX, VALUES;" (the index and the values parted by a comma and a space).
bool isCollEntry(std::string_view line) {
    line = trimmed(line);
    const auto comma = line.find(", ");
    return line.size() >= 4 && line.back() == ';' && comma != std::string_view::npos && comma > 0 &&
           line.substr(0, comma).find_first_of(" ;") == std::string_view::npos;
}

// The first complete line of text that is not blank (a line cut off by the end of the head
// counts only when it is the whole head).
std::string_view firstLine(std::string_view text, bool whole) {
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        if (end == std::string_view::npos) return whole ? trimmed(text.substr(at)) : std::string_view{};
        const auto line = trimmed(text.substr(at, end - at));
        if (!line.empty()) return line;
        at = end + 1;
    }
    return {};
}

std::string headOfFile(const std::string& path) {
    std::array<char, kHeadSize> buffer{};
    ssize_t n = -1;
    if (path == "-") {
        // Standard input only when it is a plain file: read from its start, its offset unmoved.
        struct stat info {};
        if (::fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode)) n = ::pread(STDIN_FILENO, buffer.data(), buffer.size(), 0);
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return {};
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) n = ::pread(fd, buffer.data(), buffer.size(), 0);
        ::close(fd);
    }
    return n > 0 ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

// The kind of the file named path whose first bytes are head: by the bytes, and by the name for
// a score whose bytes say nothing else (compressed, or text without its root in the head).
FileKind kindOf(const std::string& path, std::string_view head) {
    const FileKind kind = fileKindOfBytes(head);
    if ((kind == FileKind::Text || kind == FileKind::Binary) && namedAsMusicXml(path)) return FileKind::MusicXml;
    return kind;
}

// What reads a file of kind, as the tail of a message (": see corvena envelope").
std::string readerOf(FileKind kind, const std::string& path) {
    const std::string file = path == "-" ? std::string("FILE") : path;
    switch (kind) {
    case FileKind::Wav:
    case FileKind::Aiff:
    case FileKind::Flac:
    case FileKind::Ogg:
    case FileKind::Mp3: return ": see corvena envelope (its loudness as an Envelope document)";
    case FileKind::Midi:
    case FileKind::MusicXml: return ": see corvena import (its notes as an event document)";
    case FileKind::Coll: return fmt::format(": see corvena run IndexedListImporter --data-file {} --field parameterName=KEY", file);
    case FileKind::Text: return fmt::format(" (one is JSON: {{\"name\": ..., \"subObjects\": [...]}}); a list of lines "
                                            "goes into events with corvena run LinesToParameter --input list={}", file);
    case FileKind::Png:
    case FileKind::Pdf:
    case FileKind::Svg: return " (corvena draw makes pictures; no command reads one)";
    case FileKind::Document: return ": corvena run, draw, export, render and play read it as it is";
    case FileKind::Binary:
    case FileKind::Unknown: break;
    }
    return {};
}

}  // namespace

FileKind fileKindOfBytes(std::string_view head) {
    const auto at = [&head](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    if (head.empty()) return FileKind::Unknown;
    if ((startsWith(head, "RIFF") || startsWith(head, "RF64")) && head.substr(8, 4) == "WAVE") return FileKind::Wav;
    if (startsWith(head, "FORM") && (head.substr(8, 4) == "AIFF" || head.substr(8, 4) == "AIFC")) return FileKind::Aiff;
    if (startsWith(head, "fLaC")) return FileKind::Flac;
    if (startsWith(head, "OggS")) return FileKind::Ogg;
    if (startsWith(head, "ID3") || (at(0) == 0xff && (at(1) & 0xe0) == 0xe0)) return FileKind::Mp3;
    if (startsWith(head, "MThd")) return FileKind::Midi;
    if (startsWith(head, "\x89PNG\r\n\x1a\n")) return FileKind::Png;
    if (startsWith(head, "%PDF-")) return FileKind::Pdf;
    // An .mxl archive: a zip whose first entry, stored, is the score's media type.
    if (startsWith(head, "PK\x03\x04") && head.find("application/vnd.recordare.musicxml") != std::string_view::npos)
        return FileKind::MusicXml;
    std::string_view text = head;
    if (startsWith(text, "\xef\xbb\xbf")) text.remove_prefix(3);  // a UTF-8 byte order mark
    // JSON by its first character, whatever follows it (a fault further on is the reader's to name).
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && (text[first] == '{' || text[first] == '[')) return FileKind::Document;
    if (!isText(text)) return FileKind::Binary;
    const auto body = trimmed(text);
    if (body.empty()) return FileKind::Unknown;
    if (startsWith(body, "<svg") || (startsWith(body, "<?xml") && body.find("<svg") != std::string_view::npos))
        return FileKind::Svg;
    if (startsWith(body, "<") && (body.find("<score-partwise") != std::string_view::npos ||
                                  body.find("<score-timewise") != std::string_view::npos))
        return FileKind::MusicXml;
    if (isCollEntry(firstLine(text, head.size() < kHeadSize))) return FileKind::Coll;
    return FileKind::Text;
}

bool namedAsMusicXml(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".musicxml" || ext == ".xml" || ext == ".mxl";
}

FileKind fileKindOfFile(const std::string& path) { return kindOf(path, headOfFile(path)); }

std::string describeFileKind(FileKind kind) {
    switch (kind) {
    case FileKind::Document: return "an event document";
    case FileKind::Wav: return "a WAV file";
    case FileKind::Aiff: return "an AIFF file";
    case FileKind::Flac: return "a FLAC file";
    case FileKind::Ogg: return "an Ogg file";
    case FileKind::Mp3: return "an MP3 file";
    case FileKind::Midi: return "a MIDI file";
    case FileKind::MusicXml: return "a MusicXML score";
    case FileKind::Png: return "a PNG picture";
    case FileKind::Pdf: return "a PDF document";
    case FileKind::Svg: return "an SVG picture";
    case FileKind::Coll: return "a coll file";
    case FileKind::Text: return "a text file";
    case FileKind::Binary: return "a binary file";
    case FileKind::Unknown: break;
    }
    return "a file of unknown kind";
}

std::optional<Error> notADocument(const std::string& path) { return notADocument(path, headOfFile(path)); }

std::optional<Error> notADocument(const std::string& path, std::string_view head) {
    const FileKind kind = kindOf(path, head);
    if (kind == FileKind::Unknown || kind == FileKind::Document) return std::nullopt;
    return Error{ErrorKind::Input, {}, {},
                 fmt::format("{} is {}, not an event document{}", inputName(path), describeFileKind(kind), readerOf(kind, path))};
}

std::optional<Error> notAMidiFile(const std::string& path) {
    const FileKind kind = fileKindOfFile(path);
    // Text that is neither a document nor coll entries, and bytes of no kind, are left to the
    // MIDI reader's own words ("not a MIDI file").
    if (kind == FileKind::Unknown || kind == FileKind::Midi || kind == FileKind::Text || kind == FileKind::Binary)
        return std::nullopt;
    return Error{ErrorKind::Input, {}, {},
                 fmt::format("{} is {}, not a MIDI file{}", inputName(path), describeFileKind(kind), readerOf(kind, path))};
}

}  // namespace corvena::host
