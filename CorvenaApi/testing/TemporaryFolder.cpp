#include "CorvenaTesting/TemporaryFolder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

namespace corvena::test {

namespace {

// Removes path and, for a folder, what it holds; a folder a test made unreadable or unwritable
// is given its permissions back first. Links are removed, never followed.
void removeTree(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        ::chmod(path.c_str(), 0700);
        if (DIR* dir = ::opendir(path.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") removeTree(path + "/" + name);
            }
            ::closedir(dir);
        }
        ::rmdir(path.c_str());
    } else {
        ::unlink(path.c_str());
    }
}

}  // namespace

TemporaryFolder::TemporaryFolder(std::string_view prefix) {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / (std::string(prefix) + "-XXXXXX")).string();
    if (ec) pattern = "/tmp/" + std::string(prefix) + "-XXXXXX";
    made_ = ::mkdtemp(pattern.data()) != nullptr;
    if (!made_) ADD_FAILURE() << "cannot make a temporary folder " << pattern << ": " << std::strerror(errno);
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    if (made_) removeTree(path_);
}

std::string TemporaryFolder::operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

std::string temporaryDirectory() {
    static const TemporaryFolder folder;
    return folder.path();
}

}  // namespace corvena::test
