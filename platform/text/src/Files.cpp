#include "platform/text/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ns {

std::optional<std::string> stringWithContentsOfFile(const std::string& path, std::string* error) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (failed) {
        if (error) *error = std::strerror(readErrno);
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> stringWithContentsOfFileASCII(const std::string& path, corvena::Error* error) {
    std::string reason;
    auto bytes = stringWithContentsOfFile(path, &reason);
    if (!bytes) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Input, path, {}, reason};
        return bytes;
    }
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

bool writeFileAtomically(const std::string& path, const std::string& bytes, std::string* error) {
    const auto slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string temp = (slash == std::string::npos ? std::string("./") : folder) + ".corvena-XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        if (error) *error = std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = std::strerror(errno);
            ::close(fd);
            ::unlink(temp.c_str());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // mkstemp makes the file private; give it the usual mode of a new document.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    if (::close(fd) != 0 || std::rename(temp.c_str(), path.c_str()) != 0) {
        if (error) *error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace ns
