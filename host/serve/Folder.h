#pragma once
// The folder `corvena serve` works in: every path the page names is resolved inside it, and one
// that leaves it (a "..", an absolute path, a NUL, a symbolic link that leads out) is refused.

#include <string>
#include <string_view>

namespace corvena::host::serve {

class Folder {
public:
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

private:
    // Refuses what is no relative path inside the folder, before the file system is asked.
    static void checkForm(std::string_view relative);
    std::string root_;
};

}  // namespace corvena::host::serve
