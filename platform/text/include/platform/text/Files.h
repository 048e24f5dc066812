#pragma once
// File access the plug-ins and the host share: whole files as text, and the safe replacement of
// a file by a new one.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Error.h"

struct stat;

namespace ns {

// Bytes read whole (readWholeFile), followed by spare zeroed bytes that belong to the buffer,
// not to the contents (a parser that reads past the end wants them). Owns its bytes.
class FileBytes {
public:
    const char* data() const { return bytes_.get(); }
    std::size_t size() const { return size_; }
    std::string_view view() const { return {bytes_.get(), size_}; }

private:
    friend struct FileBytesAccess;
    std::unique_ptr<char[]> bytes_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Reads the open descriptor fd to its end into *out, with spare zeroed bytes after the contents;
// fd stays open. A directory, and a device other than a terminal (/dev/zero, a disk), are refused
// without reading: read whole, they would never end or make no sense ("Is a directory", "is a
// device, not a file to read whole"). FIFOs and pipes are read to their end. Answers false on
// failure, with *error (when not null) an Input error: subject name, the reason in the system's
// words for a failed read. Memory running out throws std::bad_alloc. Why the spare bytes: the
// document reader parses the bytes in place.
bool readWhole(int fd, const std::string& name, FileBytes& out, std::size_t spare, corvena::Error* error);
// The same for the file at path (the error's subject), opened for reading and closed again; a
// file that cannot be opened gives the system's words ("No such file or directory").
bool readWholeFile(const std::string& path, FileBytes& out, std::size_t spare, corvena::Error* error);

// The whole file as bytes, or nothing when it cannot be read, with the refusals and the error of
// readWholeFile.
std::optional<std::string> stringWithContentsOfFile(const std::string& path, corvena::Error* error = nullptr);

// The whole file as ASCII text (NSASCIIStringEncoding): nothing when it cannot be read or holds
// a byte above 127; then *error (when given) says why: kind Input, subject the path, and the
// reason ("No such file or directory", "byte 0xE9 at offset 12 is not ASCII"). Why: a caller
// must never go on with a missing or half-decoded text.
std::optional<std::string> stringWithContentsOfFileASCII(const std::string& path, corvena::Error* error = nullptr);

// Writes bytes to path so that a failure leaves what was there as it was. By what path names:
// - a regular file or a new name: a new file ".corvena-XXXXXX" in the same folder receives the
//   bytes, reaches the disk (fsync), takes the old file's mode and, where the user may, its
//   owner and group (a new file: 0666 less the umask), and is renamed over the old name; then
//   the folder is synced. The new file is held under an exclusive flock while it exists (see
//   isPendingFileName). A regular file the user may not write is refused, not replaced. The
//   new file is a file of its own: other hard links keep the old bytes, extended attributes
//   and ACLs are not carried over.
// - a symbolic link: followed to its final target, which is written as above in its own folder;
//   the link stays. A loop is refused.
// - this process's descriptors (/dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N): written
//   to that descriptor, as a shell would.
// - a FIFO, a device or a socket: opened and written straight through (never replaced).
// - a folder: refused.
// While the new file exists, SIGINT, SIGTERM and SIGHUP first remove it and then act as they
// would have; SIGXFSZ is ignored, so a file size limit fails the write ("File too large")
// instead of killing the process. One write at a time: calls are serialised by a lock.
// Answers false on failure, with *error (when not null) an Output error: subject path, reason
// "cannot write: <why>".
bool writeFileAtomically(const std::string& path, std::string_view bytes, corvena::Error* error = nullptr);

// Writes every byte to the open descriptor fd (1 for standard output), retrying short writes;
// standard output's own buffer (stdio, iostreams) is flushed first, so that the order holds.
// SIGXFSZ is ignored meanwhile, as above. Answers false on failure, with *error (when not
// null) an Output error: subject name, reason "cannot write: <why>".
bool writeToDescriptor(int fd, std::string_view bytes, const std::string& name, corvena::Error* error);

// Takes one block of a streamed write; answers false once a block could not be written (the
// producer should stop: the write has failed and the rest is not wanted).
using ByteSink = std::function<bool(std::string_view block)>;
// Hands the bytes of a streamed write, in order, to the sink it is given.
using ByteProducer = std::function<void(const ByteSink& sink)>;
// The same writes with the bytes made while they go out, block by block, so that a large
// output is never held whole: every behaviour above holds (the new file beside the old, fsync,
// mode and owner, rename, signals, descriptors, FIFOs). The producer runs once, inside the
// write; what it has produced when a block fails is thrown away with the new file. A producer
// that throws abandons the write the same way (the old file stays), and the exception goes on.
bool writeFileAtomically(const std::string& path, const ByteProducer& produce, corvena::Error* error);
bool writeToDescriptor(int fd, const ByteProducer& produce, const std::string& name, corvena::Error* error);

// The same safe replacement inside a folder already open: name (a plain name, no "/") in the
// folder of descriptor folderFd, nothing looked up by path, no link followed. The new file
// ".corvena-XXXXXX" is made in that folder (O_EXCL, O_NOFOLLOW), held under an exclusive flock
// while it exists (so a cleaner that takes the lock knows the writer is gone), synced, and
// renamed over name within the same folder; then the folder is synced. What is at name when the
// write begins must be a regular file, or nothing: a symbolic link, a FIFO or a folder is refused,
// and a link put there meanwhile is replaced, never written through. On success *written (when
// not null) is the new file's status after the rename. shown is the error's subject.
bool writeFileAtomicallyAt(int folderFd, const std::string& name, const ByteProducer& produce, const std::string& shown,
                           corvena::Error* error, struct ::stat* written = nullptr);

// Whether name is what the writers call their new files (".corvena-" and six letters or digits).
bool isPendingFileName(std::string_view name);

}  // namespace ns
