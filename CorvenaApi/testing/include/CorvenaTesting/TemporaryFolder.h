#pragma once
// A folder of a test's own in the system's temporary folder, removed with everything in it when
// the object goes.

#include <string>
#include <string_view>

namespace corvena::test {

class TemporaryFolder {
public:
    // Makes TMPDIR/PREFIX-XXXXXX (the system's temporary folder when TMPDIR is unset); fails the
    // test when it cannot.
    explicit TemporaryFolder(std::string_view prefix = "corvena-test");
    // Removes the folder and what it holds, folders whose permissions were taken away included.
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name.
    std::string operator/(std::string_view name) const;
    operator const std::string&() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
};

// A folder for the whole test program, made on first use and removed when the program ends.
std::string temporaryDirectory();

}  // namespace corvena::test
