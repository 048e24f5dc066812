#pragma once
// The built corvena command run as a process of its own: its standard input, output and error,
// its working folder, limits on what it may take, and a pseudo-terminal for what must look like
// a user at a keyboard.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace corvena::test {

struct ProcessOptions {
    // Standard input: a pipe holding this text, closed once it is written (empty: at its end at once).
    std::string input;
    // Standard input from this file instead (input unused), as a shell's "< FILE" gives it.
    std::string inputFile;
    // Standard input and error on a pseudo-terminal instead (input unused): what it shows is read
    // with waitFor and seen, the keys are sent with type.
    bool terminal = false;
    // Standard output into this file (made, or emptied) instead of a pipe; or closed.
    std::string outputFile;
    bool closeOutput = false;
    // The working folder; empty: this process's.
    std::string folder;
    // At most this many bytes per file written (RLIMIT_FSIZE) and of address space (RLIMIT_AS); 0: no limit.
    std::uint64_t fileSizeLimit = 0;
    std::uint64_t addressSpaceLimit = 0;
};

// How a run ended.
struct CommandResult {
    int exitCode = -1;       // the exit status, or 128 + the signal that ended it
    bool signalled = false;  // ended by a signal
    std::string out;         // standard output (when a pipe)
    std::string err;         // standard error (when not on the terminal)
};

// The build's corvena started with args (no shell: each argument passed as it is), with the
// default action for SIGPIPE, SIGINT, SIGTERM and SIGHUP whatever the test runner set. The
// command's own folder is the build's bin/. Not copyable; the destructor waits for the process.
class CorvenaProcess {
public:
    explicit CorvenaProcess(const std::vector<std::string>& args, const ProcessOptions& options = {});
    ~CorvenaProcess();
    CorvenaProcess(const CorvenaProcess&) = delete;
    CorvenaProcess& operator=(const CorvenaProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Sends signal to the process, while it has not been waited for.
    void signal(int signal);

    // At a terminal: reads what it shows until text appears after what an earlier waitFor found
    // (true), or until timeout went by or the terminal closed (false).
    bool waitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Sends keys to the terminal; endInput sends its end-of-file character.
    void type(std::string_view keys);
    void endInput() { type("\x04"); }
    // Everything the terminal showed so far.
    const std::string& seen() const { return seen_; }

    // Writes the input, reads every output to its end, waits for the process, and answers how it
    // ended (once; later calls answer the same).
    const CommandResult& finish();

private:
    void readSome(int timeoutMs);
    void closeFd(int& fd);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1, terminal_ = -1;
    std::string input_;
    std::size_t fed_ = 0;
    std::string seen_;
    std::size_t from_ = 0;
    bool finished_ = false;
    CommandResult result_;
};

// One run to its end.
CommandResult runCorvena(const std::vector<std::string>& args, const ProcessOptions& options);
// One run with standard input from stdinText, standard output and error read.
CommandResult runCorvena(const std::vector<std::string>& args, const std::string& stdinText = {});

}  // namespace corvena::test
