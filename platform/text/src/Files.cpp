#include "platform/text/Files.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ns {

namespace {

// Why a read or write failed, in words; a file size limit says which limit.
std::string reasonFor(int code) {
    if (code == EFBIG) return "File too large (the file size limit was reached)";
    return std::strerror(code);
}

}  // namespace

struct FileBytesAccess {
    // Room for at least n bytes, the contents kept. new char[] leaves the new bytes as they are:
    // read() is their first touch.
    static void reserve(FileBytes& b, std::size_t n) {
        if (n <= b.capacity_) return;
        std::unique_ptr<char[]> more(new char[n]);
        if (b.size_ > 0) std::memcpy(more.get(), b.bytes_.get(), b.size_);
        b.bytes_ = std::move(more);
        b.capacity_ = n;
    }
    static char* end(FileBytes& b) { return b.bytes_.get() + b.size_; }
    static std::size_t& size(FileBytes& b) { return b.size_; }
    static std::size_t capacity(const FileBytes& b) { return b.capacity_; }
};

bool readWhole(int fd, const std::string& name, FileBytes& out, std::size_t spare, corvena::Error* error) {
    const auto refuse = [&](const char* why) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Input, name, {}, why};
        return false;
    };
    struct stat st{};
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return refuse(std::strerror(EISDIR));
    if ((S_ISCHR(st.st_mode) && !::isatty(fd)) || S_ISBLK(st.st_mode)) return refuse("is a device, not a file to read whole");
    using Access = FileBytesAccess;
    out = FileBytes();
    // A regular file is read in one go (the byte beyond its size finds the end without a second
    // block); a pipe in growing steps.
    Access::reserve(out, S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 + spare : (std::size_t{1} << 16));
    for (;;) {
        if (Access::size(out) + spare >= Access::capacity(out)) Access::reserve(out, Access::capacity(out) * 2);
        const ssize_t n = ::read(fd, Access::end(out), Access::capacity(out) - spare - Access::size(out));
        if (n < 0) {
            if (errno == EINTR) continue;
            return refuse(std::strerror(errno));
        }
        if (n == 0) break;
        Access::size(out) += static_cast<std::size_t>(n);
    }
    std::memset(Access::end(out), 0, spare);
    return true;
}

bool readWholeFile(const std::string& path, FileBytes& out, std::size_t spare, corvena::Error* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Input, path, {}, std::strerror(errno)};
        return false;
    }
    const bool read = readWhole(fd, path, out, spare, error);
    ::close(fd);
    return read;
}

std::optional<std::string> stringWithContentsOfFile(const std::string& path, corvena::Error* error) {
    FileBytes bytes;
    if (!readWholeFile(path, bytes, 0, error)) return std::nullopt;
    return std::string(bytes.view());
}

std::optional<std::string> stringWithContentsOfFileASCII(const std::string& path, corvena::Error* error) {
    auto bytes = stringWithContentsOfFile(path, error);
    if (!bytes) return bytes;
    for (std::size_t i = 0; i < bytes->size(); ++i) {
        const auto c = static_cast<unsigned char>((*bytes)[i]);
        if (c > 0x7f) {
            if (error) {
                char hex[8];
                std::snprintf(hex, sizeof hex, "0x%02X", c);
                *error = corvena::Error{corvena::ErrorKind::Input, path, {},
                                        std::string("byte ") + hex + " at offset " + std::to_string(i) + " is not ASCII"};
            }
            return std::nullopt;
        }
    }
    return bytes;
}

namespace {

// -- Signals while a new file exists ---------------------------------------------------------

constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCleanupCount = 3;

// The new file's name while it exists. Read by the handler, so kept in static storage.
char pendingPath[PATH_MAX + 32];
volatile std::sig_atomic_t pendingActive = 0;
// The folder pendingPath is relative to (AT_FDCWD for a path of its own).
volatile int pendingFolderFd = AT_FDCWD;
struct sigaction savedActions[kCleanupCount];
bool handlerInstalled[kCleanupCount];

extern "C" void removePendingFileAndResignal(int signal) {
    if (pendingActive) ::unlinkat(pendingFolderFd, pendingPath, 0);
    for (int i = 0; i < kCleanupCount; ++i)
        if (kCleanupSignals[i] == signal) ::sigaction(signal, &savedActions[i], nullptr);
    ::raise(signal);  // delivered with the old action once this handler returns
}

// SIGXFSZ ignored for the guard's life, so that a file size limit fails the write with EFBIG.
class IgnoreFileSizeSignal {
public:
    IgnoreFileSizeSignal() {
        struct sigaction ignore{};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGXFSZ, &ignore, &saved_);
    }
    ~IgnoreFileSizeSignal() { ::sigaction(SIGXFSZ, &saved_, nullptr); }
    IgnoreFileSizeSignal(const IgnoreFileSizeSignal&) = delete;
    IgnoreFileSizeSignal& operator=(const IgnoreFileSizeSignal&) = delete;

private:
    struct sigaction saved_{};
};

// Removes the pending new file when one of the cleanup signals comes. A signal the process
// ignores (nohup's SIGHUP) stays ignored.
class CleanupOnSignal {
public:
    CleanupOnSignal() {
        struct sigaction action{};
        action.sa_handler = removePendingFileAndResignal;
        ::sigemptyset(&action.sa_mask);
        for (int s : kCleanupSignals) ::sigaddset(&action.sa_mask, s);
        for (int i = 0; i < kCleanupCount; ++i) {
            handlerInstalled[i] = false;
            if (::sigaction(kCleanupSignals[i], nullptr, &savedActions[i]) != 0) continue;
            if (savedActions[i].sa_handler == SIG_IGN) continue;
            handlerInstalled[i] = ::sigaction(kCleanupSignals[i], &action, nullptr) == 0;
        }
    }
    ~CleanupOnSignal() {
        pendingActive = 0;
        for (int i = 0; i < kCleanupCount; ++i)
            if (handlerInstalled[i]) ::sigaction(kCleanupSignals[i], &savedActions[i], nullptr);
    }
    CleanupOnSignal(const CleanupOnSignal&) = delete;
    CleanupOnSignal& operator=(const CleanupOnSignal&) = delete;
};

std::mutex writerLock;

// -- Writing -----------------------------------------------------------------------------------

// Writes every byte to fd; 0, or the errno of the failure.
int writeAll(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        written += static_cast<std::size_t>(n);
    }
    return 0;
}

// Writes the bytes of one write to fd, block by block: 0, or the errno of the first failure.
using Producer = std::function<int(int fd)>;

Producer allOf(std::string_view bytes) {
    return [bytes](int fd) { return writeAll(fd, bytes); };
}

Producer streamed(const ByteProducer& produce) {
    return [&produce](int fd) {
        int code = 0;
        produce([&](std::string_view block) {
            if (code == 0) code = writeAll(fd, block);
            return code == 0;
        });
        return code;
    };
}

bool fail(corvena::Error* error, const std::string& path, const std::string& why) {
    if (error) *error = corvena::Error{corvena::ErrorKind::Output, path, {}, why};
    return false;
}

std::string folderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The descriptor a path names when it is one of this process's own (/dev/stdout, /dev/fd/1,
// /proc/self/fd/1, ...), or -1.
int descriptorNamed(const std::string& path) {
    if (path == "/dev/stdin") return 0;
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                     std::string("/proc/thread-self/fd/"), own}) {
        if (path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = path.substr(prefix.size());
        if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
        return std::stoi(digits);
    }
    return -1;
}

// Writes into a new file beside target and renames it over target. existing: target's status
// when it is a regular file, else null (a new name).
bool replaceByRename(const std::string& path, const std::string& target, const struct stat* existing,
                     const Producer& bytes, corvena::Error* error) {
    const std::string folder = folderOf(target);
    const std::string pattern = folder + "/.corvena-XXXXXX";
    if (pattern.size() >= sizeof pendingPath) return fail(error, path, std::strerror(ENAMETOOLONG));

    CleanupOnSignal cleanup;
    pendingFolderFd = AT_FDCWD;
    std::memcpy(pendingPath, pattern.c_str(), pattern.size() + 1);
    std::atomic_signal_fence(std::memory_order_seq_cst);  // the name is whole before it is armed
    // Armed before the file exists: mkstemp fills in the name before it creates the file, and a
    // name that does not exist yet is harmless to unlink.
    pendingActive = 1;
    const int fd = ::mkostemp(pendingPath, O_CLOEXEC);
    if (fd < 0) {
        const int code = errno;
        pendingActive = 0;
        return fail(error, path, std::strerror(code));
    }
    const std::string temp = pendingPath;
    ::flock(fd, LOCK_EX | LOCK_NB);  // held while it exists: see isPendingFileName's cleaners
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.c_str());
        pendingActive = 0;
        return fail(error, path, reasonFor(code));
    };

    int written = 0;
    try {
        written = bytes(fd);
    } catch (...) {  // a producer that gave up: its new file goes, and the old one stays
        abandon(0);
        throw;
    }
    if (written) return abandon(written);
    if (existing) {
        // The old file's owner and group where the user may (root: always; else the group, when
        // the user is in it), then its mode (chown may have cleared set-id bits).
        if ((existing->st_uid != ::geteuid() || existing->st_gid != ::getegid()) &&
            ::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), existing->st_gid);
        }
        if (::fchmod(fd, existing->st_mode & 07777) != 0) return abandon(errno);
    } else {
        // mkstemp makes the file private; give it the usual mode of a new document.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) return abandon(errno);
    }
    if (::fsync(fd) != 0) return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        pendingActive = 0;
        return fail(error, path, reasonFor(code));
    }
    if (std::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        pendingActive = 0;
        return fail(error, path, std::strerror(code));
    }
    pendingActive = 0;
    // The rename reaches the disk with the folder. A folder that cannot be opened for reading,
    // or a file system that cannot sync folders, is left as it is.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        const int synced = ::fsync(folderFd);
        const int code = errno;
        ::close(folderFd);
        if (synced != 0 && code != EINVAL && code != EROFS)
            return fail(error, path, std::string("the folder could not be synced: ") + std::strerror(code));
    }
    return true;
}

bool writeThrough(const std::string& path, const std::string& target, const Producer& bytes, corvena::Error* error) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return fail(error, path, std::strerror(errno));
    int code = 0;
    try {
        code = bytes(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    const int closed = ::close(fd);
    const int closeCode = errno;
    if (code) return fail(error, path, reasonFor(code));
    if (closed != 0 && closeCode != EINTR) return fail(error, path, reasonFor(closeCode));
    return true;
}

bool writeToOpenDescriptor(int fd, const Producer& bytes, const std::string& name, corvena::Error* error) {
    std::fflush(nullptr);
    IgnoreFileSizeSignal ignoreFileSize;
    if (::fcntl(fd, F_GETFL) < 0) return fail(error, name, std::strerror(errno));
    if (const int code = bytes(fd)) return fail(error, name, reasonFor(code));
    return true;
}

// The writer; a failure's reason is only the why.
bool writeFile(const std::string& path, const Producer& bytes, corvena::Error* error) {
    if (path.empty()) return fail(error, path, "no file name");
    std::lock_guard<std::mutex> lock(writerLock);
    IgnoreFileSizeSignal ignoreFileSize;

    // Follow symbolic links to the final target; stop at one of this process's descriptors.
    std::string target = path;
    for (int hops = 0;; ++hops) {
        if (const int fd = descriptorNamed(target); fd >= 0) return writeToOpenDescriptor(fd, bytes, path, error);
        struct stat st{};
        if (::lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) return replaceByRename(path, target, nullptr, bytes, error);
            return fail(error, path, std::strerror(errno));
        }
        if (S_ISLNK(st.st_mode)) {
            if (hops >= 40) return fail(error, path, std::strerror(ELOOP));
            char link[PATH_MAX];
            const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
            if (n < 0) return fail(error, path, std::strerror(errno));
            const std::string to(link, static_cast<std::size_t>(n));
            target = !to.empty() && to[0] == '/' ? to : folderOf(target) + "/" + to;
            continue;
        }
        if (S_ISREG(st.st_mode)) {
            if (::access(target.c_str(), W_OK) != 0) return fail(error, path, std::strerror(errno));
            return replaceByRename(path, target, &st, bytes, error);
        }
        if (S_ISDIR(st.st_mode)) return fail(error, path, std::strerror(EISDIR));
        return writeThrough(path, target, bytes, error);
    }
}

constexpr std::string_view kPendingPrefix = ".corvena-";
constexpr std::size_t kPendingLetters = 6;

// A new file ".corvena-XXXXXX" made in folderFd, its name in *name: -1 with errno on failure.
int makePendingFileAt(int folderFd, std::string& name) {
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kPendingLetters];
        if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return -1;
        name = std::string(kPendingPrefix);
        for (const unsigned char r : random) name += letters[r % (sizeof letters - 1)];
        std::memcpy(pendingPath, name.c_str(), name.size() + 1);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        pendingFolderFd = folderFd;
        pendingActive = 1;
        const int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) return fd;
        pendingActive = 0;
        if (errno != EEXIST) return -1;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

bool isPendingFileName(std::string_view name) {
    if (name.size() != kPendingPrefix.size() + kPendingLetters || name.substr(0, kPendingPrefix.size()) != kPendingPrefix) return false;
    for (const char c : name.substr(kPendingPrefix.size()))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool writeFileAtomicallyAt(int folderFd, const std::string& name, const ByteProducer& produce, const std::string& shown,
                           corvena::Error* error, struct ::stat* written) {
    const auto failed = [&](const std::string& why) {
        fail(error, shown, "cannot write: " + why);
        return false;
    };
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return failed("no plain file name");
    std::lock_guard<std::mutex> lock(writerLock);
    IgnoreFileSizeSignal ignoreFileSize;
    struct stat existing{};
    const bool exists = ::fstatat(folderFd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return failed(std::strerror(errno));
    if (exists && S_ISLNK(existing.st_mode)) return failed("a symbolic link is not written through");
    if (exists && S_ISDIR(existing.st_mode)) return failed(std::strerror(EISDIR));
    if (exists && !S_ISREG(existing.st_mode)) return failed("something other than a regular file is there");
    if (exists && ::faccessat(folderFd, name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0 && errno != EINVAL)
        return failed(std::strerror(errno));

    CleanupOnSignal cleanup;
    std::string temp;
    const int fd = makePendingFileAt(folderFd, temp);
    if (fd < 0) return failed(std::strerror(errno));
    ::flock(fd, LOCK_EX | LOCK_NB);
    const auto abandon = [&](int code) {
        ::close(fd);
        ::unlinkat(folderFd, temp.c_str(), 0);
        pendingActive = 0;
        return failed(reasonFor(code));
    };
    int code = 0;
    try {
        code = streamed(produce)(fd);
    } catch (...) {
        abandon(0);
        throw;
    }
    if (code) return abandon(code);
    if (exists) {
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) && ::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
            [[maybe_unused]] const int ignored = ::fchown(fd, static_cast<uid_t>(-1), existing.st_gid);
        }
        if (::fchmod(fd, existing.st_mode & 07777) != 0) return abandon(errno);
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, 0666 & ~mask) != 0) return abandon(errno);
    }
    if (::fsync(fd) != 0) return abandon(errno);
    if (::renameat(folderFd, temp.c_str(), folderFd, name.c_str()) != 0) return abandon(errno);
    pendingActive = 0;
    struct stat after{};
    const int stated = ::fstat(fd, &after);
    ::close(fd);
    if (stated != 0) return failed(std::strerror(errno));
    if (written) *written = after;
    if (::fsync(folderFd) != 0 && errno != EINVAL && errno != EROFS && errno != EBADF)
        return failed(std::string("the folder could not be synced: ") + std::strerror(errno));
    return true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, corvena::Error* error) {
    if (writeFile(path, allOf(bytes), error)) return true;
    if (error) error->reason = "cannot write: " + error->reason;
    return false;
}

bool writeToDescriptor(int fd, std::string_view bytes, const std::string& name, corvena::Error* error) {
    if (writeToOpenDescriptor(fd, allOf(bytes), name, error)) return true;
    if (error) error->reason = "cannot write: " + error->reason;
    return false;
}

bool writeFileAtomically(const std::string& path, const ByteProducer& produce, corvena::Error* error) {
    if (writeFile(path, streamed(produce), error)) return true;
    if (error) error->reason = "cannot write: " + error->reason;
    return false;
}

bool writeToDescriptor(int fd, const ByteProducer& produce, const std::string& name, corvena::Error* error) {
    if (writeToOpenDescriptor(fd, streamed(produce), name, error)) return true;
    if (error) error->reason = "cannot write: " + error->reason;
    return false;
}

}  // namespace ns
