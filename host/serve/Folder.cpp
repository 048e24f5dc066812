#include "Folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/core/Error.h"
#include "platform/text/Files.h"

namespace corvena::host::serve {

namespace {

// The real path of path, or "" with errno set.
std::string realPath(const std::string& path) {
    // With a null buffer realpath allocates the result by malloc, so free has to release it.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

Folder::Folder(const std::string& path) {
    root_ = realPath(path);
    struct stat st{};
    if (root_.empty() || ::stat(root_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Failure(ErrorKind::Usage, path, "not a folder to serve");
    rootFd_ = FileDescriptor(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!rootFd_) throw Failure(ErrorKind::Usage, path, std::string("not a folder to serve: ") + std::strerror(errno));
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

namespace {

// Why opening a name on the way failed, in the page's words.
[[noreturn]] void refuseOpen(const std::string& shown, int error) {
    if (error == ELOOP || error == ENOTDIR)
        throw Failure(ErrorKind::Usage, shown, "a symbolic link or something other than a folder is on its way now: it is not followed");
    if (error == ENOENT) throw Failure(ErrorKind::Input, shown, "no such file in the folder");
    throw Failure(ErrorKind::Input, shown, std::strerror(error));
}

}  // namespace

FileDescriptor Folder::openFolderExact(const std::string& exact, const std::string& shown) const {
    FileDescriptor at(::fcntl(rootFd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!at) refuseOpen(shown, errno);
    std::size_t begin = 0;
    while (begin < exact.size()) {
        const std::size_t slash = exact.find('/', begin);
        const std::string part = exact.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        begin = slash == std::string::npos ? exact.size() : slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") throw Failure(ErrorKind::Usage, shown, "a path that leaves the folder (..) is refused");
        FileDescriptor next(::openat(at.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) refuseOpen(shown, errno);
        at = std::move(next);
    }
    return at;
}

Folder::Place Folder::placeOfExact(const std::string& exact) const {
    checkForm(exact);
    const std::size_t slash = exact.rfind('/');
    Place place;
    place.name = slash == std::string::npos ? exact : exact.substr(slash + 1);
    if (place.name.empty() || place.name == "." ) throw Failure(ErrorKind::Usage, exact, "name a file to write");
    place.folder = openFolderExact(slash == std::string::npos ? std::string() : exact.substr(0, slash), exact);
    place.relative = exact;
    return place;
}

Folder::OpenFile Folder::openExact(const std::string& exact) const {
    Place place = placeOfExact(exact);
    OpenFile file;
    file.fd = FileDescriptor(::openat(place.folder.get(), place.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.fd) refuseOpen(exact, errno);
    if (::fstat(file.fd.get(), &file.status) != 0) refuseOpen(exact, errno);
    if (!S_ISREG(file.status.st_mode))
        throw Failure(ErrorKind::Usage, exact,
                      S_ISDIR(file.status.st_mode) ? "a folder, not a file" : "not a regular file (a FIFO, a device or a socket is not read)");
    // A regular file never blocks; reads go on as usual.
    ::fcntl(file.fd.get(), F_SETFL, ::fcntl(file.fd.get(), F_GETFL) & ~O_NONBLOCK);
    file.relative = exact;
    return file;
}

Folder::OpenFile Folder::openFile(std::string_view relative) const {
    const std::string real = resolve(relative);
    if (real == root_) throw Failure(ErrorKind::Usage, std::string(relative), "a folder, not a file");
    OpenFile file = openExact(relativeOf(real));
    return file;
}

Folder::HeldFile Folder::holdFile(std::string_view relative) const {
    HeldFile held;
    held.file = openFile(relative);
    held.path = "/proc/self/fd/" + std::to_string(held.file.fd.get());
    held.shown = root_ + "/" + held.file.relative;
    return held;
}

std::string Folder::shownPaths(std::string text, const std::vector<HeldFile>& held, std::string (*escape)(const std::string&)) {
    // The longest first: "/proc/self/fd/1" is the start of "/proc/self/fd/12".
    std::vector<const HeldFile*> order;
    for (const HeldFile& h : held) order.push_back(&h);
    std::sort(order.begin(), order.end(), [](const HeldFile* a, const HeldFile* b) { return a->path.size() > b->path.size(); });
    for (const HeldFile* h : order) {
        const std::string shown = escape ? escape(h->shown) : h->shown;
        for (std::size_t at = 0; (at = text.find(h->path, at)) != std::string::npos; at += shown.size()) text.replace(at, h->path.size(), shown);
    }
    return text;
}

Folder::Place Folder::placeForWriting(std::string_view relative) const {
    const std::string path = resolveForWriting(relative);
    Place place = placeOfExact(relativeOf(path));
    struct stat st{};
    if (::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
        throw Failure(ErrorKind::Usage, std::string(relative),
                      S_ISLNK(st.st_mode) ? "a symbolic link is not written through" : "something other than a file is there");
    return place;
}

int Folder::removeLeftovers() const {
    int removed = 0;
    // Depth first through the folders, each opened from its parent without following a link.
    const auto visit = [&](auto& self, int folderFd, int depth) -> void {
        if (depth > 64) return;
        const int listed = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
        if (listed < 0) return;
        DIR* dir = ::fdopendir(listed);
        if (!dir) {
            ::close(listed);
            return;
        }
        std::vector<std::string> folders, pending;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st{};
            if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISDIR(st.st_mode)) folders.push_back(name);
            else if (S_ISREG(st.st_mode) && ns::isPendingFileName(name)) pending.push_back(name);
        }
        ::closedir(dir);
        for (const auto& name : pending) {
            FileDescriptor fd(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            struct stat st{};
            if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
            // A writer still at work holds its lock; one that died let it go.
            if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
            if (::unlinkat(folderFd, name.c_str(), 0) == 0) ++removed;
        }
        for (const auto& name : folders) {
            FileDescriptor sub(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (sub) self(self, sub.get(), depth + 1);
        }
    };
    visit(visit, rootFd_.get(), 0);
    return removed;
}

std::string Folder::relativeOf(const std::string& real) const {
    if (real == root_) return {};
    return holds(real) ? real.substr(root_ == "/" ? 1 : root_.size() + 1) : real;
}

}  // namespace corvena::host::serve
