// corvena batch: a pipeline of the command's own steps over a corpus of files, each file in a
// process of its own (its own time and memory limits), one JSON line per file.
//
// The parent lists the corpus, takes its shard, and starts `corvena batch-file` (a hidden entry
// of this file) once per file with an argv, never through a shell. The child runs every step of
// the pipeline in-process (the modules loaded once for the file), each step's output in a work
// folder under --out, and answers its counts on descriptor 3; the parent moves the last output
// into place, never over an existing one unless asked, and appends the file's record in one
// write, so that an interrupted run keeps every finished record.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <optional>
#include <set>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "Host.h"
#include "Messages.h"
#include "Options.h"

namespace fs = std::filesystem;

namespace corvena::host {

namespace {

// What a file's record says of it.
constexpr const char* kDoneStatus = "done";         // every step ran, the output is in place
constexpr const char* kFailedStatus = "failed";     // a step failed (its exit code and message)
constexpr const char* kTimeoutStatus = "timeout";   // over --timeout (wall clock or CPU)
constexpr const char* kMemoryStatus = "memory";     // over --memory
constexpr const char* kCrashedStatus = "crashed";   // ended by a signal of its own
constexpr const char* kSkippedStatus = "skipped";   // its output exists already (no --overwrite)

// The commands a step may be, and the extension of what each writes.
const std::map<std::string, std::string>& stepOutputs() {
    static const std::map<std::string, std::string> outputs{
        {"import", ".json"}, {"run", ".json"}, {"envelope", ".json"},
        {"export", ".mid"},  {"render", ".wav"}, {"draw", ".png"},
    };
    return outputs;
}

// A step's words, split as a shell would split them without expanding anything: blanks
// separate, '...' and "..." quote, a backslash escapes the next character.
std::vector<std::string> splitStep(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote) quote = 0;
            else if (c == '\\' && quote == '"' && i + 1 < text.size()) word += text[++i];
            else word += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote) throw Failure(ErrorKind::Usage, {}, fmt::format("step \"{}\": a quote is not closed", text));
    if (inWord) words.push_back(std::move(word));
    return words;
}

// The words of step, checked: a command a step may be, which names no output of its own.
std::vector<std::string> stepWords(const std::string& step) {
    auto words = splitStep(step);
    if (words.empty()) throw Failure(ErrorKind::Usage, {}, "a step is empty");
    if (!stepOutputs().count(words[0])) {
        std::vector<std::string> names;
        for (const auto& [name, ext] : stepOutputs()) names.push_back(name);
        throw Failure(ErrorKind::Usage, {},
                      fmt::format("step \"{}\": a step is one of {}", step, fmt::join(names, ", ")));
    }
    for (const auto& w : words)
        if (w == "-o" || w == "--output" || w == "--output-dir" || w.rfind("--output=", 0) == 0 || w == "--")
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("step \"{}\": batch names each step's output itself (leave out {})", step, w));
    return words;
}

// The command line of one step: its words, then its output, then its input after "--" (a file
// name that starts with '-' stays a file name).
std::vector<std::string> stepCommandLine(const std::vector<std::string>& words, const std::string& input,
                                         const std::string& output) {
    std::vector<std::string> args = words;
    args.insert(args.end(), {"-o", output, "--", input});
    return args;
}

// --- the child: one file through every step ---------------------------------------------------

struct FileOptions {
    std::string input;
    std::string work;
    std::vector<std::string> steps;
};

std::atomic<bool> allocationFailed{false};

void noteFailedAllocation() {
    allocationFailed = true;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

void writeWhole(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Runs the steps; answers on descriptor 3 {"counts": {STEP: EVENTS, ...}, "memory": BOOL} and
// exits with the failing step's code, or 0.
int runFile(Host& host, const FileOptions& options) {
    std::set_new_handler(noteFailedAllocation);
    host.quiet = true;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> out(buffer);
    out.StartObject();
    out.Key("counts");
    out.StartObject();
    std::string input = options.input;
    int code = kDone;
    for (std::size_t i = 0; i < options.steps.size() && code == kDone; ++i) {
        const auto words = stepWords(options.steps[i]);
        const std::string output =
            (fs::path(options.work) / fmt::format("{}{}", i + 1, stepOutputs().at(words[0]))).string();
        code = runCommandLine(host, stepCommandLine(words, input, output));
        if (code == kDone && stepOutputs().at(words[0]) == ".json") {
            try {
                const auto document = host.readDocument(output);
                out.Key(options.steps[i].c_str());
                const auto events = document->subObjects();
                out.Uint64(events ? events->size() : 0);
            } catch (const Failure&) {
                // An output without events (an envelope) counts nothing.
            }
        }
        input = output;
    }
    out.EndObject();
    out.Key("memory");
    out.Bool(allocationFailed.load());
    out.EndObject();
    writeWhole(3, std::string(buffer.GetString()) + "\n");
    return code;
}

// --- the parent ---------------------------------------------------------------------------------

struct BatchOptions {
    std::string corpus;
    std::string out;
    std::string pipelineFile;
    std::vector<std::string> steps;
    std::string results;
    std::string shard;
    unsigned jobs = 0;
    double timeout = 0;
    double memory = 0;
    bool resume = false;
    bool overwrite = false;
};

// One file of the corpus.
struct Item {
    std::string name;    // as the record names it: its path inside the corpus folder, or the list's line
    std::string path;    // where it is opened
    std::string output;  // its last step's output, relative to --out
};

// The cores this process may run on.
unsigned availableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return 1;
}

// A stable hash of a file's name (FNV-1a, 64 bits): the same shard on every machine, whatever
// the order of the listing or the files added beside it.
std::uint64_t nameHash(std::string_view name) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : name) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

struct Shard {
    unsigned index = 0;
    unsigned count = 1;
};

Shard shardOf(const std::string& text) {
    Shard shard;
    if (text.empty()) return shard;
    const auto slash = text.find('/');
    unsigned long index = 0, count = 0;
    bool ok = slash != std::string::npos && slash > 0 && slash + 1 < text.size();
    if (ok) {
        const std::string a = text.substr(0, slash), b = text.substr(slash + 1);
        ok = a.find_first_not_of("0123456789") == std::string::npos && b.find_first_not_of("0123456789") == std::string::npos &&
             a.size() < 10 && b.size() < 10;
        if (ok) {
            index = std::stoul(a);
            count = std::stoul(b);
            ok = count > 0 && index < count;
        }
    }
    if (!ok)
        throw Failure(ErrorKind::Usage, {},
                      fmt::format("--shard {}: write I/N, a shard I from 0 to N - 1 of N (say 0/4)", text));
    shard.index = static_cast<unsigned>(index);
    shard.count = static_cast<unsigned>(count);
    return shard;
}

// The steps of a pipeline file: one a line; blank lines and lines starting with # left out.
std::vector<std::string> stepsOfFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw Failure(ErrorKind::Input, path, fmt::format("cannot read the pipeline: {}", std::strerror(errno)));
    std::vector<std::string> steps;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        steps.push_back(line.substr(first, line.find_last_not_of(" \t") + 1 - first));
    }
    return steps;
}

// A path made relative and safe to place under --out: no root, no "..".
fs::path mirrored(const fs::path& path) {
    fs::path out;
    for (const auto& part : path.lexically_normal().relative_path()) {
        if (part == "..") out /= "__";
        else if (part != ".") out /= part;
    }
    return out;
}

void listFolder(const fs::path& root, const fs::path& relative, std::vector<Item>& items, std::vector<std::string>& unreadable) {
    std::error_code ec;
    fs::directory_iterator it(root / relative, ec);
    if (ec) {
        unreadable.push_back(fmt::format("{}: {}", (root / relative).string(), ec.message()));
        return;
    }
    for (const auto& entry : it) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // hidden files and folders (our own work folder among them)
        const fs::path rel = relative / name;
        std::error_code kind;
        if (entry.is_directory(kind)) listFolder(root, rel, items, unreadable);
        else items.push_back({rel.generic_string(), (root / rel).string(), {}});
    }
}

std::vector<Item> listCorpus(const std::string& corpus, std::vector<std::string>& unreadable) {
    std::vector<Item> items;
    std::error_code ec;
    if (fs::is_directory(corpus, ec)) {
        listFolder(corpus, {}, items, unreadable);
    } else {
        std::ifstream in(corpus);
        if (!in) throw Failure(ErrorKind::Input, corpus, fmt::format("cannot read the corpus: {}", std::strerror(errno)));
        const fs::path base = fs::path(corpus).parent_path();
        std::string line;
        std::set<std::string> seen;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '#') continue;
            if (!seen.insert(line).second) continue;
            const fs::path p(line);
            items.push_back({line, (p.is_absolute() ? p : base / p).string(), {}});
        }
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.name < b.name; });
    return items;
}

// Each item's output: its path with the last step's extension; where two would meet (song.mid
// and song.json imported), the later in order keeps its whole name before the extension.
void nameOutputs(std::vector<Item>& items, const std::string& extension) {
    std::set<std::string> taken;
    for (auto& item : items) {
        fs::path rel = mirrored(item.name);
        fs::path out = rel;
        out.replace_extension(extension);
        if (!taken.insert(out.generic_string()).second) {
            out = rel;
            out += extension;
            taken.insert(out.generic_string());
        }
        item.output = out.generic_string();
    }
}

bool inside(const fs::path& inner, const fs::path& outer) {
    auto a = inner.begin(), b = outer.begin();
    for (; b != outer.end(); ++a, ++b)
        if (a == inner.end() || *a != *b) return false;
    return true;
}

// A record, as one line of JSON.
struct Record {
    std::string input;
    std::string status;
    std::optional<int> exitCode;
    std::string message;
    std::vector<std::string> outputs;
    std::vector<std::pair<std::string, std::uint64_t>> counts;
    double seconds = 0;
    long peakMemoryKb = 0;
};

std::string recordLine(const Record& r, const std::vector<std::string>& pipeline) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("input");
    w.String(r.input.c_str(), static_cast<rapidjson::SizeType>(r.input.size()));
    w.Key("status");
    w.String(r.status.c_str());
    w.Key("exit_code");
    if (r.exitCode) w.Int(*r.exitCode);
    else w.Null();
    w.Key("message");
    w.String(r.message.c_str(), static_cast<rapidjson::SizeType>(r.message.size()));
    w.Key("outputs");
    w.StartArray();
    for (const auto& o : r.outputs) w.String(o.c_str(), static_cast<rapidjson::SizeType>(o.size()));
    w.EndArray();
    w.Key("counts");
    w.StartObject();
    for (const auto& [step, n] : r.counts) {
        w.Key(step.c_str());
        w.Uint64(n);
    }
    w.EndObject();
    w.Key("seconds");
    w.Double(std::round(r.seconds * 1000.0) / 1000.0);
    w.Key("peak_memory_kb");
    w.Int64(r.peakMemoryKb);
    w.Key("pipeline");
    w.StartArray();
    for (const auto& s : pipeline) w.String(s.c_str(), static_cast<rapidjson::SizeType>(s.size()));
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString()) + "\n";
}

// The records of an earlier run, the last for each input kept. A line cut short by an
// interruption (or anything that is no record) is passed over; tornAt is the length of the whole
// lines, where the next record is to start.
std::map<std::string, std::pair<std::string, bool>> readRecords(const std::string& path, const std::vector<std::string>& pipeline,
                                                                 off_t& wholeLength) {
    std::map<std::string, std::pair<std::string, bool>> records;  // input -> (status, same pipeline)
    wholeLength = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return records;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lastLineFeed = text.rfind('\n');
    wholeLength = lastLineFeed == std::string::npos ? 0 : static_cast<off_t>(lastLineFeed + 1);
    std::size_t from = 0;
    while (from < static_cast<std::size_t>(wholeLength)) {
        const auto end = text.find('\n', from);
        rapidjson::Document d;
        d.Parse(text.data() + from, end - from);
        from = end + 1;
        if (d.HasParseError() || !d.IsObject() || !d.HasMember("input") || !d["input"].IsString() || !d.HasMember("status") ||
            !d["status"].IsString())
            continue;
        bool same = d.HasMember("pipeline") && d["pipeline"].IsArray() && d["pipeline"].Size() == pipeline.size();
        for (rapidjson::SizeType i = 0; same && i < pipeline.size(); ++i)
            same = d["pipeline"][i].IsString() && pipeline[i] == d["pipeline"][i].GetString();
        records[d["input"].GetString()] = {d["status"].GetString(), same};
    }
    return records;
}

// Signals reach the loop through a pipe, so that poll wakes for them.
int signalPipe[2] = {-1, -1};
volatile sig_atomic_t interrupted = 0;

void onSignal(int signal) {
    const int saved = errno;
    if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) interrupted = signal;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

struct Running {
    pid_t pid = -1;
    const Item* item = nullptr;
    int resultFd = -1;
    int errorFd = -1;
    std::string result;
    std::string errors;
    std::chrono::steady_clock::time_point started;
    bool timedOut = false;
    std::string work;
};

void readAvailable(int& fd, std::string& into, std::size_t keep) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
            if (into.size() > keep) into.erase(0, into.size() - keep);  // the last of it tells why
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            ::close(fd);
            fd = -1;
        }
        return;
    }
}

// The last line the child said on standard error, without the command's prefix.
std::string lastMessage(const std::string& errors) {
    std::string text = errors;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    const auto start = text.rfind('\n');
    std::string line = start == std::string::npos ? text : text.substr(start + 1);
    if (line.rfind("corvena: ", 0) == 0) line.erase(0, 9);
    return line;
}

std::string describeKind(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

class Batch {
public:
    Batch(Host& host, const BatchOptions& options) : host_(host), options_(options) {}
    int run();

private:
    void start(const Item& item);
    void finish(Running& r, int status, const rusage& usage);
    void write(const Record& record);
    void progress(bool last);
    void removeWork(const std::string& work);

    Host& host_;
    const BatchOptions& options_;
    std::vector<std::string> pipeline_;
    std::string self_;
    fs::path out_;
    fs::path workRoot_;
    int resultsFd_ = -1;
    std::vector<Running> running_;
    std::size_t total_ = 0, finished_ = 0, failed_ = 0, skipped_ = 0, resumed_ = 0;
    std::map<std::string, std::size_t> byStatus_;
    std::chrono::steady_clock::time_point begun_;
    std::chrono::steady_clock::time_point drawn_;
    bool bar_ = false;
    unsigned serial_ = 0;
};

void Batch::write(const Record& record) {
    const std::string line = recordLine(record, pipeline_);
    // One write per record, on a descriptor opened to append: an interruption keeps whole lines,
    // and shards writing one file never interleave inside a line.
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = ::write(resultsFd_, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw Failure(ErrorKind::Output, options_.results, fmt::format("cannot write: {}", std::strerror(errno)));
        done += static_cast<std::size_t>(n);
    }
    ++finished_;
    ++byStatus_[record.status];
    if (record.status == kSkippedStatus) ++skipped_;
    else if (record.status != kDoneStatus) ++failed_;
}

void Batch::removeWork(const std::string& work) {
    std::error_code ec;
    fs::remove_all(work, ec);
}

void Batch::start(const Item& item) {
    const auto begun = std::chrono::steady_clock::now();
    const fs::path target = out_ / item.output;
    std::error_code ec;
    if (!options_.overwrite && !options_.resume && fs::exists(fs::symlink_status(target, ec))) {
        write({item.name, kSkippedStatus, std::nullopt, "its output exists (--overwrite replaces it)", {item.output}, {}, 0, 0});
        return;
    }
    struct stat st{};
    if (::stat(item.path.c_str(), &st) != 0) {
        write({item.name, kFailedStatus, std::nullopt, fmt::format("cannot read {}: {}", item.path, std::strerror(errno)), {}, {}, 0, 0});
        return;
    }
    if (S_ISDIR(st.st_mode) || !S_ISREG(st.st_mode)) {
        // A FIFO or a device would block the step that opens it, or never end.
        write({item.name, kFailedStatus, std::nullopt, fmt::format("{} is {}, not a file", item.path, describeKind(st.st_mode)), {}, {}, 0, 0});
        return;
    }
    Running r;
    r.item = &item;
    r.started = begun;
    r.work = (workRoot_ / fmt::format("{}-{}", ::getpid(), serial_++)).string();
    fs::create_directories(r.work, ec);
    if (ec) throw Failure(ErrorKind::Output, r.work, fmt::format("cannot make the work folder: {}", ec.message()));

    std::vector<std::string> args{self_, "--quiet"};
    if (host_.noDefaultBundles) args.push_back("--no-default-bundles");
    for (const auto& b : host_.bundleFolders) args.insert(args.end(), {"--bundles", b});
    args.insert(args.end(), {"batch-file", "--input", item.path, "--work", r.work, "--"});
    args.insert(args.end(), options_.steps.begin(), options_.steps.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    int result[2], errors[2];
    if (::pipe2(result, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0)
        throw Failure(ErrorKind::Output, {}, fmt::format("cannot start a file's process: {}", std::strerror(errno)));
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const double timeout = options_.timeout;
    const double memory = options_.memory;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only what is safe between fork and exec.
        ::setpgid(0, 0);  // the terminal's Ctrl+C reaches the batch alone, which ends the files
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        struct sigaction dfl{};
        dfl.sa_handler = SIG_DFL;
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE}) ::sigaction(s, &dfl, nullptr);
        ::dup2(devNull, 0);
        ::dup2(devNull, 1);
        ::dup2(errors[1], 2);
        ::dup2(result[1], 3);
        ::close_range(4, ~0U, 0);
        if (timeout > 0) {
            // The parent kills a file at its time on the clock; the CPU limit is the backstop.
            const rlim_t cpu = static_cast<rlim_t>(std::ceil(timeout)) + 1;
            rlimit lim{cpu, cpu + 1};
            ::setrlimit(RLIMIT_CPU, &lim);
        }
        if (memory > 0) {
            const rlim_t bytes = static_cast<rlim_t>(memory * 1024.0 * 1024.0);
            rlimit lim{bytes, bytes};
            ::setrlimit(RLIMIT_AS, &lim);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const int why = errno;
    ::close(result[1]);
    ::close(errors[1]);
    if (devNull >= 0) ::close(devNull);
    if (pid < 0) {
        ::close(result[0]);
        ::close(errors[0]);
        removeWork(r.work);
        throw Failure(ErrorKind::Output, {}, fmt::format("cannot start a file's process: {}", std::strerror(why)));
    }
    ::setpgid(pid, pid);
    ::fcntl(result[0], F_SETFL, O_NONBLOCK);
    ::fcntl(errors[0], F_SETFL, O_NONBLOCK);
    r.pid = pid;
    r.resultFd = result[0];
    r.errorFd = errors[0];
    running_.push_back(std::move(r));
}

void Batch::finish(Running& r, int status, const rusage& usage) {
    // What the child still had in its pipes.
    for (int i = 0; i < 100 && (r.resultFd >= 0 || r.errorFd >= 0); ++i) {
        if (r.resultFd >= 0) readAvailable(r.resultFd, r.result, 1 << 16);
        if (r.errorFd >= 0) readAvailable(r.errorFd, r.errors, 1 << 14);
        if (r.resultFd >= 0 || r.errorFd >= 0) {
            pollfd fds[2] = {{r.resultFd, POLLIN, 0}, {r.errorFd, POLLIN, 0}};
            ::poll(fds, 2, 10);
        }
    }
    if (r.resultFd >= 0) ::close(r.resultFd);
    if (r.errorFd >= 0) ::close(r.errorFd);
    r.resultFd = r.errorFd = -1;

    Record record;
    record.input = r.item->name;
    record.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - r.started).count();
    record.peakMemoryKb = usage.ru_maxrss;
    rapidjson::Document answer;
    answer.Parse(r.result.c_str());
    const bool answered = !answer.HasParseError() && answer.IsObject();
    const bool outOfMemory = (answered && answer.HasMember("memory") && answer["memory"].IsBool() && answer["memory"].GetBool()) ||
                             r.errors.find("out of memory") != std::string::npos;
    if (answered && answer.HasMember("counts") && answer["counts"].IsObject())
        for (const auto& m : answer["counts"].GetObject())
            if (m.value.IsUint64()) record.counts.emplace_back(m.name.GetString(), m.value.GetUint64());

    if (WIFEXITED(status)) {
        record.exitCode = WEXITSTATUS(status);
        if (record.exitCode == 0 && answered) {
            const std::string ext = stepOutputs().at(stepWords(options_.steps.back())[0]);
            const fs::path made = fs::path(r.work) / fmt::format("{}{}", options_.steps.size(), ext);
            const fs::path target = out_ / r.item->output;
            std::error_code ec;
            fs::create_directories(target.parent_path(), ec);
            const bool replace = options_.overwrite || options_.resume;
            // Never over a file that appeared meanwhile, unless asked.
            const int moved = replace ? ::rename(made.c_str(), target.c_str())
                                      : ::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
            if (moved == 0) {
                record.status = kDoneStatus;
                record.outputs.push_back(r.item->output);
            } else if (errno == EEXIST) {
                record.status = kSkippedStatus;
                record.message = "its output exists (--overwrite replaces it)";
                record.outputs.push_back(r.item->output);
            } else {
                record.status = kFailedStatus;
                record.message = fmt::format("cannot write {}: {}", target.string(), std::strerror(errno));
            }
        } else {
            record.status = outOfMemory && options_.memory > 0 ? kMemoryStatus : kFailedStatus;
            record.message = record.exitCode == 0 ? "the file's process answered nothing" : lastMessage(r.errors);
            if (record.status == kMemoryStatus)
                record.message = fmt::format("over the memory limit of {} MB ({})", options_.memory, record.message);
            if (record.exitCode == 127 && record.message.empty()) record.message = "cannot start the file's process";
        }
    } else if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        if (r.timedOut || signal == SIGXCPU) {
            record.status = kTimeoutStatus;
            record.message = fmt::format("over the time limit of {} s{}", options_.timeout, signal == SIGXCPU ? " (CPU)" : "");
        } else if (outOfMemory && options_.memory > 0) {
            record.status = kMemoryStatus;
            record.message = fmt::format("over the memory limit of {} MB (ended by {})", options_.memory, ::sigdescr_np(signal));
        } else {
            record.status = kCrashedStatus;
            const std::string said = lastMessage(r.errors);
            record.message = fmt::format("ended by signal {} ({}){}{}", signal, ::sigdescr_np(signal), said.empty() ? "" : ": ", said);
        }
    }
    removeWork(r.work);
    write(record);
}

void Batch::progress(bool last) {
    if (!bar_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!last && now - drawn_ < std::chrono::milliseconds(100)) return;
    drawn_ = now;
    const double elapsed = std::chrono::duration<double>(now - begun_).count();
    const std::size_t ran = finished_ - skipped_;
    const double rate = elapsed > 0 ? static_cast<double>(ran) / elapsed : 0;
    const std::size_t left = total_ - finished_;
    std::string eta = "--";
    if (rate > 0) {
        const auto s = static_cast<long>(static_cast<double>(left) / rate);
        eta = s >= 3600 ? fmt::format("{}h{:02}m", s / 3600, s / 60 % 60) : fmt::format("{}m{:02}s", s / 60, s % 60);
    }
    constexpr int width = 24;
    const int filled = total_ ? static_cast<int>(width * finished_ / total_) : width;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '.');
    std::cerr << fmt::format("\r\033[K[{}] {}/{} files, {} failed, {:.1f} files/s, {} left", bar, finished_, total_, failed_, rate, eta)
              << (last ? "\n" : "") << std::flush;
}

int Batch::run() {
    for (const auto& step : options_.steps) stepWords(step);
    if (options_.steps.empty()) throw Failure(ErrorKind::Usage, {}, "no steps: name them after the options, or with --pipeline");
    pipeline_ = options_.steps;
    // A function of a run step is checked once here, not once a file.
    for (const auto& step : options_.steps) {
        const auto words = splitStep(step);
        if (words[0] == "run" && words.size() > 1 && words[1][0] != '-') host_.createFunction(words[1]);
    }
    const Shard shard = shardOf(options_.shard);

    std::error_code ec;
    out_ = fs::absolute(options_.out).lexically_normal();
    if (fs::is_directory(options_.corpus, ec)) {
        const fs::path corpus = fs::weakly_canonical(fs::absolute(options_.corpus), ec);
        const fs::path out = fs::weakly_canonical(out_, ec);
        if (inside(out, corpus))
            throw Failure(ErrorKind::Usage, options_.out,
                          fmt::format("the output folder is inside the corpus {} (its outputs would be read as input): "
                                      "name a folder outside it",
                                      options_.corpus));
    } else if (!fs::exists(options_.corpus, ec)) {
        throw Failure(ErrorKind::Input, options_.corpus, "no such file or folder");
    }
    std::vector<std::string> unreadable;
    auto items = listCorpus(options_.corpus, unreadable);
    for (const auto& why : unreadable) report(fmt::format("batch: cannot read the folder {}", why));
    nameOutputs(items, stepOutputs().at(stepWords(options_.steps.back())[0]));
    if (shard.count > 1)
        items.erase(std::remove_if(items.begin(), items.end(),
                                   [&](const Item& i) { return nameHash(i.name) % shard.count != shard.index; }),
                    items.end());

    fs::create_directories(out_, ec);
    if (ec) throw Failure(ErrorKind::Output, options_.out, fmt::format("cannot make the folder: {}", ec.message()));
    workRoot_ = out_ / ".corvena-batch";
    char hostname[256] = {};
    ::gethostname(hostname, sizeof hostname - 1);
    workRoot_ /= fmt::format("{}-{}", hostname, ::getpid());

    // The records of the run to resume: a file done with the same pipeline is not run again.
    std::set<std::string> done;
    off_t whole = 0;
    if (options_.resume) {
        for (const auto& [input, status] : readRecords(options_.results, pipeline_, whole))
            if (status.second && (status.first == kDoneStatus || status.first == kSkippedStatus)) done.insert(input);
    }
    resultsFd_ = ::open(options_.results.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (options_.resume ? 0 : O_TRUNC), 0644);
    if (resultsFd_ < 0) throw Failure(ErrorKind::Output, options_.results, fmt::format("cannot open: {}", std::strerror(errno)));
    if (options_.resume && ::ftruncate(resultsFd_, whole) != 0)  // a line cut short goes
        throw Failure(ErrorKind::Output, options_.results, fmt::format("cannot write: {}", std::strerror(errno)));

    std::vector<const Item*> todo;
    for (const auto& item : items)
        if (!done.count(item.name)) todo.push_back(&item);
    resumed_ = items.size() - todo.size();
    total_ = todo.size();

    self_ = fs::read_symlink("/proc/self/exe", ec).string();
    const unsigned jobs = options_.jobs ? options_.jobs : availableCores();
    bar_ = !host_.quiet && ::isatty(STDERR_FILENO);

    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Failure(ErrorKind::Output, {}, fmt::format("cannot make a pipe: {}", std::strerror(errno)));
    struct sigaction action{}, oldInt{}, oldTerm{}, oldHup{}, oldChld{};
    action.sa_handler = onSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    ::sigaction(SIGINT, &action, &oldInt);
    ::sigaction(SIGTERM, &action, &oldTerm);
    ::sigaction(SIGHUP, &action, &oldHup);
    ::sigaction(SIGCHLD, &action, &oldChld);
    interrupted = 0;

    begun_ = std::chrono::steady_clock::now();
    std::size_t next = 0;
    while ((next < todo.size() && !interrupted) || !running_.empty()) {
        if (interrupted) {
            // Ctrl+C (or the scheduler's TERM): the files under way end, unrecorded, for --resume.
            for (auto& r : running_) ::kill(-r.pid, SIGKILL);
            for (auto& r : running_) {
                int status = 0;
                while (::waitpid(r.pid, &status, 0) < 0 && errno == EINTR) {}
                if (r.resultFd >= 0) ::close(r.resultFd);
                if (r.errorFd >= 0) ::close(r.errorFd);
                removeWork(r.work);
            }
            running_.clear();
            break;
        }
        while (running_.size() < jobs && next < todo.size()) start(*todo[next++]);
        progress(false);

        std::vector<pollfd> fds{{signalPipe[0], POLLIN, 0}};
        for (const auto& r : running_) {
            if (r.resultFd >= 0) fds.push_back({r.resultFd, POLLIN, 0});
            if (r.errorFd >= 0) fds.push_back({r.errorFd, POLLIN, 0});
        }
        int wait = bar_ ? 100 : 1000;
        const auto now = std::chrono::steady_clock::now();
        if (options_.timeout > 0)
            for (const auto& r : running_) {
                const auto deadline = r.started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                      std::chrono::duration<double>(options_.timeout));
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
                wait = static_cast<int>(std::clamp<long long>(ms, 0, wait));
            }
        if (!running_.empty() || next >= todo.size()) ::poll(fds.data(), fds.size(), running_.empty() ? 0 : wait);
        char drain[64];
        while (::read(signalPipe[0], drain, sizeof drain) > 0) {}
        for (auto& r : running_) {
            if (r.resultFd >= 0) readAvailable(r.resultFd, r.result, 1 << 16);
            if (r.errorFd >= 0) readAvailable(r.errorFd, r.errors, 1 << 14);
        }
        // Files over their time.
        if (options_.timeout > 0) {
            const auto now2 = std::chrono::steady_clock::now();
            for (auto& r : running_)
                if (!r.timedOut && std::chrono::duration<double>(now2 - r.started).count() >= options_.timeout) {
                    r.timedOut = true;
                    ::kill(-r.pid, SIGKILL);
                }
        }
        // Files ended.
        for (;;) {
            int status = 0;
            rusage usage{};
            const pid_t pid = ::wait4(-1, &status, WNOHANG, &usage);
            if (pid <= 0) break;
            auto it = std::find_if(running_.begin(), running_.end(), [pid](const Running& r) { return r.pid == pid; });
            if (it == running_.end()) continue;
            Running r = std::move(*it);
            running_.erase(it);
            finish(r, status, usage);
        }
    }
    progress(true);
    ::sigaction(SIGINT, &oldInt, nullptr);
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGHUP, &oldHup, nullptr);
    ::sigaction(SIGCHLD, &oldChld, nullptr);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    signalPipe[0] = signalPipe[1] = -1;
    ::fdatasync(resultsFd_);
    ::close(resultsFd_);
    fs::remove(workRoot_, ec);
    fs::remove(workRoot_.parent_path(), ec);  // when no other run of this folder is under way

    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun_).count();
    std::vector<std::string> parts{fmt::format("{} done", byStatus_[kDoneStatus])};
    for (const char* s : {kFailedStatus, kTimeoutStatus, kMemoryStatus, kCrashedStatus, kSkippedStatus})
        if (byStatus_[s]) parts.push_back(fmt::format("{} {}", byStatus_[s], s));
    std::string line = fmt::format("batch: {} files{}: {}", items.size(),
                                   shard.count > 1 ? fmt::format(" (shard {}/{})", shard.index, shard.count) : "",
                                   fmt::join(parts, ", "));
    if (resumed_) line += fmt::format(", {} done before (--resume)", resumed_);
    line += fmt::format(" ({:.1f} s)", elapsed);
    if (failed_ > byStatus_[kFailedStatus]) line += fmt::format("; {} failed in all", failed_);
    line += fmt::format("; records in {}", options_.results);
    if (interrupted) {
        line += fmt::format("; interrupted, {} files not run (--resume runs them)", total_ - finished_);
        std::cerr << line << "\n";
        return 128 + interrupted;
    }
    std::cerr << line << "\n";
    return failed_ ? kRefused : kDone;
}

}  // namespace

void addBatchCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<BatchOptions>();
    auto* cmd = app.add_subcommand("batch", "Run a pipeline of steps (import, run, export, ...) over a corpus of files, each file in a process of its own");
    cmd->add_option("steps", options->steps,
                    "The pipeline: each step one argument, a command of corvena without its input and output "
                    "('import', 'run Monody_Strongest', 'export'); each step's output is the next one's input")
        ->type_name("STEP");
    cmd->add_option("--corpus", options->corpus, "The files: a folder (every file below it, hidden ones left out) or a list of paths, one a line")
        ->required()
        ->type_name("DIR|LIST");
    cmd->add_option("--out", options->out, "The folder of the outputs, named after their inputs (the corpus's folders mirrored)")
        ->required()
        ->type_name("DIR");
    cmd->add_option("--pipeline", options->pipelineFile, "Read the steps from this file, one a line (# starts a comment)")
        ->type_name("FILE");
    cmd->add_option("-j,--jobs", options->jobs, "Files at a time (default: the cores this process may use)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u));
    cmd->add_option("--timeout", options->timeout, "Seconds a file may take (wall clock; its CPU time too); 0: no limit")
        ->type_name("SECONDS")
        ->check(CLI::NonNegativeNumber);
    cmd->add_option("--memory", options->memory, "Megabytes of address space a file's process may take; 0: no limit")
        ->type_name("MB")
        ->check(CLI::NonNegativeNumber);
    cmd->add_flag("--resume", options->resume,
                  "Keep the records of --results and run only the files not done with the same pipeline "
                  "(their outputs replaced)");
    cmd->add_flag("--overwrite", options->overwrite, "Replace outputs that exist (by default such a file is skipped)");
    cmd->add_option("--shard", options->shard,
                    "Run shard I of N (I from 0 to N - 1): a stable split of the corpus by path, for N machines or array tasks")
        ->type_name("I/N");
    cmd->add_option("--results", options->results,
                    "The records, one JSON line per file (default: OUT/batch.jsonl, or OUT/batch-I-of-N.jsonl for a shard)")
        ->type_name("FILE.jsonl");
    cmd->footer(
        "Each file runs in its own process: a file that fails, hangs past --timeout or needs more than --memory is\n"
        "recorded as such and the corpus goes on. A record: {\"input\", \"status\" (done, failed, timeout, memory,\n"
        "crashed, skipped), \"exit_code\", \"message\", \"outputs\", \"counts\" (events after each step),\n"
        "\"seconds\", \"peak_memory_kb\", \"pipeline\"}. Ctrl+C ends the files under way and keeps every finished\n"
        "record; --resume goes on. The records of every shard, concatenated, are the whole run's.\n"
        "Example: corvena batch --corpus midi/ --out results/ -j 8 --timeout 60 --memory 2000 \\\n"
        "           'import' 'run Monody_Strongest' 'run PitchTurnPoints' 'export'\n"
        "Exit codes: 0 every file done (or skipped); 1 a file failed (the summary says how many); 2 usage error;\n"
        "128 + the signal when interrupted.");
    cmd->callback([&host, &exitCode, options] {
        if (!options->pipelineFile.empty()) {
            auto more = stepsOfFile(options->pipelineFile);
            options->steps.insert(options->steps.begin(), more.begin(), more.end());
        }
        if (options->results.empty()) {
            const Shard shard = shardOf(options->shard);
            options->results = (fs::path(options->out) / (shard.count > 1 ? fmt::format("batch-{}-of-{}.jsonl", shard.index, shard.count)
                                                                         : std::string("batch.jsonl")))
                                   .string();
        }
        Batch batch(host, *options);
        exitCode = batch.run();
    });

    // The hidden entry a file's process runs.
    auto file = std::make_shared<FileOptions>();
    auto* child = app.add_subcommand("batch-file", "One file of corvena batch through its steps (started by batch)")->group("");
    child->add_option("--input", file->input)->required();
    child->add_option("--work", file->work)->required();
    child->add_option("steps", file->steps)->required();
    child->callback([&host, &exitCode, file] { exitCode = runFile(host, *file); });
}

}  // namespace corvena::host
