#pragma once
// The folder `corvena serve` works in: every path the page names is resolved inside it, and one
// that leaves it (a "..", an absolute path, a NUL, a symbolic link that leads out) is refused.
//
// A file is read or written through the folder's own descriptor, held from the start: the path
// is made real first (so a link that stays inside leads where it leads), then walked from that
// descriptor one name at a time with O_NOFOLLOW. Whatever is swapped in on the way meanwhile (a
// link for a folder or a file) makes the open fail instead of leading out: the path is checked at
// use, not before it.

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvena::host::serve {

// A descriptor, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

class Folder {
public:
    // A regular file of the folder, open for reading, with its status when opened.
    struct OpenFile {
        FileDescriptor fd;
        struct stat status{};
        std::string relative;  // its path in the folder, links inside resolved
    };
    // A regular file of the folder held open for a reader that opens files by path (a plug-in):
    // path names the open descriptor ("/proc/self/fd/N"), so what is opened through it is the file
    // that was checked, whatever is swapped in at its name meanwhile. The descriptor is closed with
    // its owner; the path must not be handed out after that.
    struct HeldFile {
        OpenFile file;
        std::string path;   // the descriptor's, for the reader
        std::string shown;  // the file's own (the folder's real path and file.relative), for messages
    };
    // Where a file is written: its folder, open, and its plain name there.
    struct Place {
        FileDescriptor folder;
        std::string name;
        std::string relative;  // the file's path in the folder, links inside resolved
    };

    // The folder at path, by its real path. Failure (Usage) when it is no folder.
    explicit Folder(const std::string& path);

    const std::string& root() const { return root_; }

    // The real path of relative, a path inside the folder written with "/" ("" is the folder
    // itself). Failure (Usage, subject relative) when it leaves the folder; (Input) when nothing
    // is there.
    std::string resolve(std::string_view relative) const;
    // The path a file written to relative gets: its folder resolved as by resolve, its name a plain
    // name; refused as resolve refuses, and when a symbolic link or something other than a plain
    // file is already there.
    std::string resolveForWriting(std::string_view relative) const;
    // The path of real (a path inside the folder) relative to it, with "/".
    std::string relativeOf(const std::string& real) const;
    // Whether real lies inside the folder (or is it).
    bool holds(const std::string& real) const;

    // The regular file at relative, opened through the folder's descriptor without following a
    // link and without blocking (a FIFO is refused, never waited on). Failure (Usage) when it
    // leaves the folder, is no regular file, or something on its way was swapped; (Input) when
    // nothing is there.
    OpenFile openFile(std::string_view relative) const;
    // The file at exact, a path in the folder with no link in it (as OpenFile::relative and
    // Place::relative give), opened the same way; a link anywhere on its way is refused.
    OpenFile openExact(const std::string& exact) const;
    // The regular file at relative opened as openFile opens it, held for a reader by path.
    HeldFile holdFile(std::string_view relative) const;
    // text with the path of each file held replaced by its shown path, escaped by escape (for a
    // JSON text), or as it is.
    static std::string shownPaths(std::string text, const std::vector<HeldFile>& held,
                                  std::string (*escape)(const std::string&) = nullptr);
    // The place a file written to relative goes: its folder resolved as by resolve and opened
    // through the folder's descriptor, its name a plain name. Refused as resolveForWriting refuses.
    Place placeForWriting(std::string_view relative) const;
    // The place of exact (a path with no link in it): its folder walked without following any.
    Place placeOfExact(const std::string& exact) const;
    // Removes the writer's new files left behind by a process that died while writing
    // (".corvena-XXXXXX" that no writer holds locked) in the folder and the folders inside it,
    // links not followed. Answers how many went.
    int removeLeftovers() const;

private:
    // Refuses what is no relative path inside the folder, before the file system is asked.
    static void checkForm(std::string_view relative);
    // The folder at exact (a path with no link in it; "" is the folder itself), opened through the
    // folder's descriptor one name at a time, no link followed.
    FileDescriptor openFolderExact(const std::string& exact, const std::string& shown) const;
    std::string root_;
    FileDescriptor rootFd_;
};

}  // namespace corvena::host::serve
