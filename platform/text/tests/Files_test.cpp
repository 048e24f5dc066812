// The writer: what each kind of target gets, what a replaced file keeps, what a failure and a
// signal leave behind. Every special file lives in a fresh temporary folder.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "CorvenaTesting/Testing.h"
#include "platform/text/Files.h"

namespace fs = std::filesystem;
using corvena::test::readFile;
using corvena::test::writeFile;

namespace {

// A fresh folder per case, so that a leftover is seen where it was made.
std::string freshFolder(const std::string& name) {
    const std::string folder = corvena::test::temporaryDirectory() + "/" + name;
    // Clears what an earlier run left under the same name; a folder that does not exist is no
    // error here.
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// Lists the entries whose names begin as the writer's temporary files do. Subfolders are not
// searched, so a case that writes into one has to check that folder itself.
std::vector<std::string> leftovers(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".corvena-", 0) == 0) found.push_back(entry.path().string());
    return found;
}

// Follows symbolic links, so a link answers its target's mode. When stat fails the zeroed struct
// gives 0, which the expected modes here do not match.
mode_t modeOf(const std::string& path) {
    struct stat st{};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// One kind of target for the writer. Both parameterized tests run make in an empty folder, write
// to the path it answers, then run check, so a case must hold for whole and streamed writes alike.
struct TargetCase {
    const char* name;
    // Makes the target in folder; answers the path to write.
    std::function<std::string(const std::string& folder)> make;
    // Checks what the write left, given folder.
    std::function<void(const std::string& folder)> check;
};

// 16 bytes, small enough to sit in a pipe without a reader.
const std::string kBytes = "{\"name\": \"new\"}\n";

std::vector<TargetCase> targetCases() {
    return {
        {"NewName", [](const std::string& f) { return f + "/new.json"; },
         [](const std::string& f) {
             EXPECT_EQ(readFile(f + "/new.json"), kBytes);
             // umask can be read only by setting it, so the old mask goes back at once. A mask of
             // 022 makes the expected mode 0644.
             const mode_t mask = ::umask(0);
             ::umask(mask);
             EXPECT_EQ(modeOf(f + "/new.json"), 0666 & ~mask);
         }},
        {"PrivateFileKeepsItsMode",
         [](const std::string& f) {
             writeFile(f + "/old.json", "old");
             ::chmod((f + "/old.json").c_str(), 0600);
             return f + "/old.json";
         },
         [](const std::string& f) {
             EXPECT_EQ(readFile(f + "/old.json"), kBytes);
             // A new document would usually be readable by others; 0600 shows that the old file's
             // mode won over the mask.
             EXPECT_EQ(modeOf(f + "/old.json"), 0600u);
         }},
        {"SymlinkIsFollowedAndKept",
         [](const std::string& f) {
             fs::create_directories(f + "/real");
             writeFile(f + "/real/target.json", "old");
             ::chmod((f + "/real/target.json").c_str(), 0640);
             // The link's text is relative, so the writer has to resolve it against the link's
             // folder and not the working directory.
             fs::create_symlink("real/target.json", f + "/link.json");
             return f + "/link.json";
         },
         [](const std::string& f) {
             EXPECT_TRUE(fs::is_symlink(f + "/link.json"));
             EXPECT_EQ(readFile(f + "/real/target.json"), kBytes);
             // 0640 differs both from the 0600 that mkostemp gives and from the 0644 of a new file
             // under the usual mask, so it can only have been copied from the old file.
             EXPECT_EQ(modeOf(f + "/real/target.json"), 0640u);
             // The temporary file is made beside the final target, in this subfolder, where the
             // test's own check does not look.
             EXPECT_TRUE(leftovers(f + "/real").empty());
         }},
        {"ChainOfSymlinksToANewName",
         [](const std::string& f) {
             fs::create_symlink("second", f + "/first");
             // An absolute link to a name that does not exist yet: the writer goes from first to
             // second to made.json, finds nothing there and creates it, keeping both links.
             fs::create_symlink(f + "/made.json", f + "/second");
             return f + "/first";
         },
         [](const std::string& f) {
             EXPECT_TRUE(fs::is_symlink(f + "/first"));
             EXPECT_TRUE(fs::is_symlink(f + "/second"));
             EXPECT_EQ(readFile(f + "/made.json"), kBytes);
         }},
        {"FifoIsWrittenThrough",
         [](const std::string& f) {
             ::mkfifo((f + "/fifo").c_str(), 0600);
             // The test recognizes the fifo by its type and starts a reader for it.
             return f + "/fifo";
         },
         [](const std::string& f) { EXPECT_TRUE(fs::is_fifo(f + "/fifo")); }},
    };
}

class WriterTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(WriterTarget, GetsTheBytesAndLeavesNoTemporaryFile) {
    const TargetCase& c = GetParam();
    const std::string folder = freshFolder(c.name);
    const std::string path = c.make(folder);
    std::string readBack;
    std::thread reader;
    // Opening a fifo for writing blocks until someone opens it for reading, so the reader needs a
    // thread of its own, started before the write.
    if (fs::is_fifo(path)) reader = std::thread([&] { readBack = readFile(path); });
    corvena::Error error;
    EXPECT_TRUE(ns::writeFileAtomically(path, std::string_view(kBytes), &error)) << error.message();
    // readBack belongs to the reader's thread until the join; looking at it earlier would be a
    // data race.
    if (reader.joinable()) {
        reader.join();
        EXPECT_EQ(readBack, kBytes);
    }
    c.check(folder);
    EXPECT_TRUE(leftovers(folder).empty());
}

// The streamed form goes through the same paths: blocks arrive in order, whole.
TEST_P(WriterTarget, StreamedGetsTheBlocksInOrder) {
    const TargetCase& c = GetParam();
    const std::string folder = freshFolder(std::string("streamed-") + c.name);
    const std::string path = c.make(folder);
    std::string readBack;
    std::thread reader;
    if (fs::is_fifo(path)) reader = std::thread([&] { readBack = readFile(path); });
    const std::string_view bytes(kBytes);
    corvena::Error error;
    EXPECT_TRUE(ns::writeFileAtomically(
        path,
        [&](const ns::ByteSink& sink) {
            // Blocks of 3 cut the 16 bytes into six calls, the last with a single byte. The sink's
            // answer can be ignored, as the writer itself remembers a failure and drops later
            // blocks.
            for (std::size_t i = 0; i < bytes.size(); i += 3) sink(bytes.substr(i, 3));
        },
        &error))
        << error.message();
    if (reader.joinable()) {
        reader.join();
        EXPECT_EQ(readBack, kBytes);
    }
    c.check(folder);
    EXPECT_TRUE(leftovers(folder).empty());
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores; it also names the folder.
INSTANTIATE_TEST_SUITE_P(Files, WriterTarget, ::testing::ValuesIn(targetCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Writer, WritesOneOfTheProcessDescriptorsAsAShellWould) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    corvena::Error error;
    // The path names a descriptor of this process, so the writer uses it as it stands, with no
    // temporary file and no rename. It does not close it; that stays with the test.
    EXPECT_TRUE(ns::writeFileAtomically("/dev/fd/" + std::to_string(fds[1]), std::string_view(kBytes), &error))
        << error.message();
    ::close(fds[1]);
    std::string got(64, '\0');
    // A failed read answers -1, which max turns into 0; cast as it is, it would ask resize for an
    // enormous length.
    got.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fds[0], got.data(), got.size()))));
    ::close(fds[0]);
    EXPECT_EQ(got, kBytes);
}

TEST(Writer, RefusesWhatItCannotWriteAndKeepsWhatWasThere) {
    const std::string folder = freshFolder("refusals");
    // Two links that point at each other: the writer follows 40 links and refuses at the next one
    // with ELOOP.
    fs::create_symlink("loop-b", folder + "/loop-a");
    fs::create_symlink("loop-a", folder + "/loop-b");
    writeFile(folder + "/readonly.json", "old");
    ::chmod((folder + "/readonly.json").c_str(), 0444);
    struct Refusal {
        std::string path, reason;
    };
    // The reasons are compared word for word, so they hold the system's own error texts behind the
    // writer's prefix.
    std::vector<Refusal> refusals = {
        {folder + "/loop-a", "cannot write: Too many levels of symbolic links"},
        {folder, "cannot write: Is a directory"},
        {folder + "/no-such-folder/x.json", "cannot write: No such file or directory"},
    };
    // For root access() grants writing whatever the mode says, so the file would be replaced and
    // the case cannot be tested.
    if (::geteuid() != 0) refusals.push_back({folder + "/readonly.json", "cannot write: Permission denied"});
    for (const auto& r : refusals) {
        corvena::Error error;
        EXPECT_FALSE(ns::writeFileAtomically(r.path, std::string_view(kBytes), &error)) << r.path;
        EXPECT_EQ(error.kind, corvena::ErrorKind::Output);
        // The subject is the path the caller gave, not the place its links lead to.
        EXPECT_EQ(error.subject, r.path);
        EXPECT_EQ(error.reason, r.reason);
    }
    // A rename needs write permission on the folder alone, so a read-only file would be replaced
    // if the writer did not check the file itself first.
    EXPECT_EQ(readFile(folder + "/readonly.json"), "old");
    EXPECT_TRUE(fs::is_symlink(folder + "/loop-a"));
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST(Writer, KeepsTheOwnerOfAReplacedFileWhereTheUserMay) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    const std::string folder = freshFolder("owner");
    const std::string path = folder + "/theirs.json";
    writeFile(path, "old");
    // The ids differ from root's, so a new file that simply stayed with its creator would fail the
    // checks below.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ASSERT_TRUE(ns::writeFileAtomically(path, kBytes));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(readFile(path), kBytes);
}

// Runs body in a child process; answers its wait status.
int inChild(const std::function<int()>& body) {
    const pid_t pid = ::fork();
    // _exit ends the child without running the exit handlers or flushing the output buffers it
    // inherited from the test runner.
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

TEST(Writer, AFileSizeLimitFailsTheWriteAndKeepsTheOldFile) {
    const std::string folder = freshFolder("limit");
    const std::string path = folder + "/result.json";
    writeFile(path, "old");
    const int status = inChild([&] {
        // Set in the child alone, since a lowered hard limit could not be raised again by an
        // ordinary user and would hold for the later tests.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        corvena::Error error;
        // 1 MiB against a limit of 4096 bytes: the write runs into the limit while the new file is
        // still under its temporary name, so the old one is untouched.
        const bool written = ns::writeFileAtomically(path, std::string(1 << 20, 'x'), &error);
        // A check that fails in the child would not reach the parent's test runner, so the outcome
        // travels as the exit code.
        return !written && error.reason.find("File too large") != std::string::npos ? 0 : 1;
    });
    // SIGXFSZ ends a process by default; a normal exit shows that the writer had it ignored during
    // the write.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the write did not fail with File too large";
    EXPECT_EQ(readFile(path), "old");
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST(Writer, AStreamedWriteThatFailsStopsTheProducerAndKeepsTheOldFile) {
    const std::string folder = freshFolder("streamed-limit");
    const std::string path = folder + "/result.json";
    writeFile(path, "old");
    const int status = inChild([&] {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // Four blocks fill the limit of 4096 exactly, so the fifth fails from its first byte.
        const std::string block(1024, 'x');
        // Counts the blocks the sink accepted. The bound of 1000 ends the loop if the sink should
        // go on accepting.
        int offered = 0;
        corvena::Error error;
        const bool written = ns::writeFileAtomically(
            path,
            [&](const ns::ByteSink& sink) {
                while (offered < 1000 && sink(block)) ++offered;
            },
            &error);
        // 4096 bytes fit; the fifth block fails and the producer hears it.
        return !written && offered == 4 && error.reason == "cannot write: File too large (the file size limit was reached)" ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the streamed write did not stop at the limit with File too large";
    EXPECT_EQ(readFile(path), "old");
    EXPECT_TRUE(leftovers(folder).empty());
}

TEST(Writer, AProducerThatThrowsLeavesTheOldFileAndNoNewOne) {
    const std::string folder = freshFolder("streamed-throw");
    // Run once over an old file and once for a new name, since the two differ in what must be
    // there afterwards.
    for (const bool existing : {true, false}) {
        const std::string path = folder + (existing ? "/old.json" : "/new.json");
        if (existing) writeFile(path, "old");
        corvena::Error error;
        EXPECT_THROW(ns::writeFileAtomically(
                         path,
                         [](const ns::ByteSink& sink) {
                             // Puts some bytes into the temporary file first, so that there is
                             // something half written to clean up.
                             sink("half of it");
                             throw std::runtime_error("the producer failed");
                         },
                         &error),
                     std::runtime_error);
        // The old file must still be there; the new name must not have appeared.
        EXPECT_EQ(fs::exists(path), existing);
        if (existing) {
            EXPECT_EQ(readFile(path), "old");
        }
        EXPECT_TRUE(leftovers(folder).empty());
        // The writer works on as before.
        EXPECT_TRUE(ns::writeFileAtomically(path, std::string_view(kBytes), &error)) << error.message();
        EXPECT_EQ(readFile(path), kBytes);
    }
}

class WriterSignal : public ::testing::TestWithParam<int> {};

// The child writes a large file; once its new file shows, it gets the signal. It must end by
// that signal, with the new file gone and the old one as it was.
TEST_P(WriterSignal, RemovesTheNewFileAndEndsByTheSignal) {
    const int signal = GetParam();
    const std::string folder = freshFolder(std::string("signal-") + std::to_string(signal));
    const std::string path = folder + "/result.json";
    writeFile(path, "old");
    // 64 MiB keep the child busy long enough for the signal to arrive in the middle. Built before
    // the fork, so the child starts writing at once.
    const std::string big(64 << 20, 'x');
    // The signal races with the write, so a try in which the write wins is repeated, up to five
    // times.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The test runner may have set the signal to be ignored; the command's default is to end.
            std::signal(signal, SIG_DFL);
            ::_exit(ns::writeFileAtomically(path, big) ? 0 : 1);
        }
        while (leftovers(folder).empty() && ::waitpid(pid, nullptr, WNOHANG) == 0) std::this_thread::yield();
        ::kill(pid, signal);
        // If the loop above has already collected the child, the next wait fails and leaves this
        // 0, which reads as a normal exit with code 0 and leads to another try.
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            writeFile(path, "old");  // the write ended before the signal came: try again
            continue;
        }
        // An exit with code 1 would not do: the handler has to put the old action back and raise
        // the signal again, so that the parent sees the signal as the cause.
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(readFile(path), "old");
        EXPECT_TRUE(leftovers(folder).empty());
        // One try caught in the middle of the write settles the case.
        return;
    }
    // Reported as skipped and not as passed, because nothing about the signal was seen.
    GTEST_SKIP() << "every write ended before the signal came";
}

// sigabbrev_np, a GNU extension, gives the name without its prefix, "INT" for SIGINT, which serves
// as the test's suffix.
INSTANTIATE_TEST_SUITE_P(Files, WriterSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// The writer inside a folder already open: by name, nothing followed, the new file's status answered.
TEST(WriterAt, WritesInsideTheFolderAndRefusesWhatIsNoRegularFileAtTheName) {
    const std::string folder = freshFolder("at");
    const std::string outside = freshFolder("at-outside");
    writeFile(outside + "/target.json", "outside");
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const ns::ByteProducer bytes = [](const ns::ByteSink& sink) { sink(kBytes); };
    corvena::Error error;
    struct stat written{};
    ASSERT_TRUE(ns::writeFileAtomicallyAt(fd, "new.json", bytes, "new.json", &error, &written)) << error.message();
    EXPECT_EQ(readFile(folder + "/new.json"), kBytes);
    struct stat now{};
    ASSERT_EQ(::lstat((folder + "/new.json").c_str(), &now), 0);
    EXPECT_EQ(written.st_ino, now.st_ino);
    EXPECT_EQ(written.st_ctim.tv_nsec, now.st_ctim.tv_nsec);
    EXPECT_TRUE(leftovers(folder).empty());
    fs::create_symlink(outside + "/target.json", folder + "/link.json");
    fs::create_directory(folder + "/sub");
    ASSERT_EQ(::mkfifo((folder + "/pipe.json").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{{"link.json", "a symbolic link is not written through"},
                                           {"pipe.json", "something other than a regular file is there"},
                                           {"sub", "Is a directory"},
                                           {"sub/x.json", "no plain file name"},
                                           {"..", "no plain file name"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ns::writeFileAtomicallyAt(fd, c.name, bytes, c.name, &error));
        EXPECT_EQ(error.reason, "cannot write: " + c.says);
        EXPECT_EQ(error.subject, c.name);
    }
    EXPECT_EQ(readFile(outside + "/target.json"), "outside");
    EXPECT_TRUE(fs::is_symlink(folder + "/link.json"));
    EXPECT_TRUE(fs::is_fifo(folder + "/pipe.json"));
    EXPECT_TRUE(leftovers(folder).empty());
    EXPECT_TRUE(ns::isPendingFileName(".corvena-Ab12Cd"));
    for (const char* other : {".corvena-Ab12C", ".corvena-Ab12Cde", ".corvena-Ab_2Cd", "corvena-Ab12Cd", ".corvena-"})
        EXPECT_FALSE(ns::isPendingFileName(other)) << other;
    ::close(fd);
}

// A writer killed outright (SIGKILL: no handler runs) leaves its new file; while it wrote, the
// file was locked, and once it is gone the lock can be had: so a cleaner tells a leftover from a
// write at work.
TEST(WriterAt, TheNewFileIsLockedWhileItsWriterLives) {
    const std::string folder = freshFolder("at-killed");
    for (int attempt = 0; attempt < 5; ++attempt) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            const ns::ByteProducer slow = [](const ns::ByteSink& sink) {
                for (int k = 0; k < 2000; ++k) {
                    sink(std::string(4096, 'x'));
                    ::usleep(1000);
                }
            };
            ::_exit(ns::writeFileAtomicallyAt(fd, "result.json", slow, "result.json", nullptr) ? 0 : 1);
        }
        while (leftovers(folder).empty() && ::waitpid(pid, nullptr, WNOHANG) == 0) std::this_thread::yield();
        const auto found = leftovers(folder);
        if (found.empty()) continue;  // it ended first
        // The lock follows the file's making at once; a probe taken first would keep it from the writer.
        ::usleep(20'000);
        const int held = ::open(found.front().c_str(), O_RDONLY);
        const bool locked = ::flock(held, LOCK_EX | LOCK_NB) != 0;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        EXPECT_TRUE(locked) << "the new file was never locked";
        EXPECT_EQ(leftovers(folder).size(), 1u);
        EXPECT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0) << "the lock outlived its writer";
        ::close(held);
        EXPECT_FALSE(fs::exists(folder + "/result.json"));
        return;
    }
    GTEST_SKIP() << "every write ended before its new file was seen";
}

TEST(Reader, RefusesAFolderOrADeviceWithoutReadingIt) {
    const std::string folder = freshFolder("read-folder");
    // /dev/zero has no end, so a reader that did not refuse it by its type would go on until
    // memory ran out.
    for (const auto& [path, reason] : {std::pair<std::string, std::string>{folder, "Is a directory"},
                                       {"/dev/zero", "is a device, not a file to read whole"}}) {
        corvena::Error error;
        EXPECT_FALSE(ns::stringWithContentsOfFile(path, &error));
        EXPECT_EQ(error.kind, corvena::ErrorKind::Input);
        EXPECT_EQ(error.subject, path);
        EXPECT_EQ(error.reason, reason);
    }
}

// The bytes whole, then the spare bytes zeroed; a pipe read in steps, to its end.
TEST(Reader, ReadsWholeWithSpareBytesAfter) {
    const std::string path = freshFolder("read-whole") + "/bytes";
    // More than the 65536 bytes of room a pipe's reading starts with, so the buffer has to double
    // twice, to 262144, and keep its contents each time.
    std::string bytes(200000, 'x');
    // Varies every seventh byte, so that a block lost or misplaced while the buffer grows shows up
    // instead of hiding among equal letters.
    for (std::size_t i = 0; i < bytes.size(); i += 7) bytes[i] = static_cast<char>('a' + i % 26);
    writeFile(path, bytes);
    ns::FileBytes read;
    corvena::Error error;
    ASSERT_TRUE(ns::readWholeFile(path, read, 64, &error)) << error.message();
    EXPECT_EQ(read.view(), bytes);
    // Looks beyond size() on purpose; these 64 bytes exist because the call asked for them as
    // spare.
    EXPECT_EQ(std::string(read.data() + read.size(), 64), std::string(64, '\0'));

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The bytes are more than a pipe usually holds, so writing them from this thread before
    // reading would block for good.
    std::thread writer([&] {
        // Six pieces of 30000 and one of 20000, so the reader meets several short reads. Closing
        // the end afterwards is what lets it find the end of the data.
        for (std::size_t at = 0; at < bytes.size(); at += 30000)
            ASSERT_GT(::write(fds[1], bytes.data() + at, std::min<std::size_t>(30000, bytes.size() - at)), 0);
        ::close(fds[1]);
    });
    ns::FileBytes piped;
    EXPECT_TRUE(ns::readWhole(fds[0], "pipe", piped, 16, &error)) << error.message();
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(piped.view(), bytes);
    EXPECT_EQ(std::string(piped.data() + piped.size(), 16), std::string(16, '\0'));

    // The failed open returns before the buffer is touched, so read still holds the earlier bytes.
    EXPECT_FALSE(ns::readWholeFile(path + ".missing", read, 0, &error));
    // The message joins subject and reason; a reading failure carries the bare system text,
    // without the prefix that writing adds.
    EXPECT_EQ(error.message(), path + ".missing: No such file or directory");
}

}  // namespace
