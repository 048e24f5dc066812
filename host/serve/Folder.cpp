/*
 * Confines file paths to one folder, whose real path is fixed at construction. A relative path
 * passes first through a check of its text, then through the file system's own resolution of
 * links, and the real path that comes out must still lie under the root. Paths for writing resolve
 * their parent that way, as the file itself may not exist yet.
 */
#include "Folder.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "platform/core/Error.h"

namespace corvena::host::serve {

namespace {

// The real path of path, or "" with errno set.
std::string realPath(const std::string& path) {
    // With a null buffer realpath allocates the result by malloc, so free has to release it.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

Folder::Folder(const std::string& path) {
    root_ = realPath(path);
    struct stat st{};
    if (root_.empty() || ::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Failure(ErrorKind::Usage, path, "not a folder to serve");
}

bool Folder::holds(const std::string& real) const {
    if (real == root_) return true;
    // The slash keeps a sibling out: with root "/srv/docs", "/srv/docs2/a" does not match
    // "/srv/docs/". A root of "/" already ends in one.
    const std::string prefix = root_ == "/" ? root_ : root_ + "/";
    return real.compare(0, prefix.size(), prefix) == 0;
}

void Folder::checkForm(std::string_view relative) {
    const std::string shown(relative.substr(0, relative.find('\0')));
    if (relative.find('\0') != std::string_view::npos)
        throw Failure(ErrorKind::Usage, shown, "a path with a NUL in it is refused");
    if (!relative.empty() && relative.front() == '/')
        throw Failure(ErrorKind::Usage, shown, "an absolute path is refused: name a file inside the folder");
    std::size_t begin = 0;
    // The bound is inclusive so that the empty part after a trailing slash is visited too. Whole
    // parts are compared: "a/../b" is refused, "a..b" passes.
    while (begin <= relative.size()) {
        const std::size_t slash = relative.find('/', begin);
        const std::string_view part = relative.substr(begin, slash == std::string_view::npos ? std::string_view::npos : slash - begin);
        if (part == "..") throw Failure(ErrorKind::Usage, shown, "a path that leaves the folder (..) is refused");
        if (slash == std::string_view::npos) break;
        begin = slash + 1;
    }
}

std::string Folder::resolve(std::string_view relative) const {
    checkForm(relative);
    const std::string shown(relative);
    const std::string joined = relative.empty() ? root_ : root_ + "/" + shown;
    const std::string real = realPath(joined);
    if (real.empty()) {
        // Read errno before anything else can overwrite it.
        const int error = errno;
        throw Failure(ErrorKind::Input, shown, error == ENOENT ? "no such file in the folder" : std::strerror(error));
    }
    if (!holds(real)) throw Failure(ErrorKind::Usage, shown, "a symbolic link that leads out of the folder is refused");
    return real;
}

std::string Folder::resolveForWriting(std::string_view relative) const {
    checkForm(relative);
    const std::string shown(relative);
    const std::size_t slash = relative.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? relative : relative.substr(slash + 1);
    if (name.empty() || name == ".")
        throw Failure(ErrorKind::Usage, shown, "name a file to write");
    // "a/b.mid" resolves "a"; a bare "b.mid" resolves "", the root.
    const std::string parent = resolve(slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash));
    struct stat st{};
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Failure(ErrorKind::Usage, shown, "its folder is no folder");
    const std::string path = parent + "/" + std::string(name);
    // lstat looks at a link itself, even a dangling one. When it fails, the path is returned as
    // that of a new file.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw Failure(ErrorKind::Usage, shown,
                      S_ISLNK(st.st_mode) ? "a symbolic link is not written through" : "something other than a file is there");
    return path;
}

std::string Folder::relativeOf(const std::string& real) const {
    if (real == root_) return {};
    return holds(real) ? real.substr(root_ == "/" ? 1 : root_.size() + 1) : real;
}

}  // namespace corvena::host::serve
