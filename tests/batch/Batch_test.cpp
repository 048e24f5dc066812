// corvena batch end to end: a corpus made here (MIDI files of varied sizes, documents, the fuzz
// seeds, a file too slow, one too large, a FIFO, links to nothing), each file's record, what
// the run writes and where, shards, resume after an interruption, and what it refuses.

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "CorvenaTesting/Testing.h"

namespace fs = std::filesystem;
using namespace corvena::test;
using ::testing::HasSubstr;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;  // it reserves far more address space than any limit here
#else
constexpr bool kAddressSanitizer = false;
#endif

const std::vector<std::string> kPipeline{"import", "run Monody_Strongest", "export"};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void makeCorpus(const std::string& dir, int count, int median, int seed) {
    const std::string tool = std::string(CORVENA_BINARY_DIR) + "/tools/make_midi_corpus";
    const std::string command =
        tool + " corpus '" + dir + "' " + std::to_string(count) + " " + std::to_string(median) + " " + std::to_string(seed);
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

struct Record {
    std::string status;
    std::optional<int> exitCode;
    std::string message;
    std::vector<std::string> outputs;
    std::map<std::string, std::uint64_t> counts;
    double seconds = 0;
    long peak = 0;
    bool operator==(const Record& o) const {  // what a run decides; not how long it took
        return status == o.status && exitCode == o.exitCode && message == o.message && outputs == o.outputs && counts == o.counts;
    }
};

// The records of a results file, the last for each input; every line whole and a record.
std::map<std::string, Record> recordsOf(const std::string& path, std::size_t* lines = nullptr) {
    std::map<std::string, Record> records;
    std::istringstream in(readFile(path));
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
        ++n;
        rapidjson::Document d;
        d.Parse(line.c_str());
        EXPECT_FALSE(d.HasParseError()) << line;
        if (d.HasParseError()) continue;
        for (const char* key : {"input", "status", "exit_code", "message", "outputs", "counts", "seconds", "peak_memory_kb", "pipeline"})
            EXPECT_TRUE(d.HasMember(key)) << key << " in " << line;
        Record r;
        r.status = d["status"].GetString();
        if (d["exit_code"].IsInt()) r.exitCode = d["exit_code"].GetInt();
        r.message = d["message"].GetString();
        for (const auto& o : d["outputs"].GetArray()) r.outputs.push_back(o.GetString());
        for (const auto& c : d["counts"].GetObject()) r.counts[c.name.GetString()] = c.value.GetUint64();
        r.seconds = d["seconds"].GetDouble();
        r.peak = d["peak_memory_kb"].GetInt64();
        records[d["input"].GetString()] = r;
    }
    if (lines) *lines = n;
    return records;
}

std::vector<std::string> batchArgs(const std::string& corpus, const std::string& out, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"batch", "--corpus", corpus, "--out", out};
    args.insert(args.end(), more.begin(), more.end());
    args.insert(args.end(), kPipeline.begin(), kPipeline.end());
    return args;
}

// Every file below dir (its path inside dir) with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& dir, bool leaveOutRecords = true) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const std::string rel = fs::relative(e.path(), dir).generic_string();
        if (leaveOutRecords && rel.find(".jsonl") != std::string::npos) continue;
        files[rel] = readFile(e.path());
    }
    return files;
}

// The corpus of every case at once, made once for the suite.
class BatchCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new TemporaryFolder("corvena-batch");
        const fs::path c = corpus();
        makeCorpus((c / "midi").string(), 240, 200, 3);
        fs::create_directories(c / "documents");
        for (const auto& e : fs::directory_iterator(fs::path(CORVENA_SOURCE_DIR) / "examples"))
            if (e.path().extension() == ".json") fs::copy_file(e.path(), c / "documents" / e.path().filename());
        fs::create_directories(c / "damaged");
        for (const char* seeds : {"MidiReader_fuzz", "Document_fuzz"})
            for (const auto& e : fs::directory_iterator(fs::path(CORVENA_SOURCE_DIR) / "fuzz/corpus" / seeds))
                fs::copy_file(e.path(), c / "damaged" / e.path().filename(), fs::copy_options::skip_existing);
        // A file cut short and one of noise, beside the seeds.
        const std::string whole = readFile(c / "midi/000/piece-00000.mid");
        std::ofstream(c / "damaged/cut.mid", std::ios::binary) << whole.substr(0, whole.size() / 2);
        std::ofstream(c / "damaged/noise.mid", std::ios::binary) << "MThd\x00\x00\x00\x06garbage and more garbage";
        fs::create_directories(c / "hostile");
        // Too slow: some seconds of work, well within the memory limit.
        const std::string tool = std::string(CORVENA_BINARY_DIR) + "/tools/make_midi_corpus";
        ASSERT_EQ(std::system((tool + " file '" + (c / "hostile/slow.mid").string() + "' 1200000").c_str()), 0);
        // Too large: 8 GB read whole (a sparse file: no disk taken). Without the limit it would
        // take the memory; under AddressSanitizer there is no limit, so it is left out.
        if (!kAddressSanitizer) {
            std::ofstream(c / "hostile/huge.mid").close();
            fs::resize_file(c / "hostile/huge.mid", 8ull << 30);
        }
        ASSERT_EQ(::mkfifo((c / "hostile/fifo.mid").c_str(), 0644), 0);
        fs::create_symlink("nowhere.mid", c / "hostile/dangling.mid");
        fs::create_symlink("loop.mid", c / "hostile/loop.mid");
        if (::geteuid() != 0) {  // root reads any file
            std::ofstream(c / "hostile/unreadable.mid") << whole;
            fs::permissions(c / "hostile/unreadable.mid", fs::perms::none);
        }
    }
    static void TearDownTestSuite() {
        delete folder_;
        folder_ = nullptr;
    }
    static fs::path corpus() { return fs::path(folder_->path()) / "corpus"; }
    static fs::path scratch(const std::string& name) { return fs::path(folder_->path()) / name; }

    // Every corpus file's path inside it.
    static std::set<std::string> listed(const fs::path& dir) {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            std::error_code ec;  // a link to nothing, or to itself, is a file of the corpus
            if (e.is_directory(ec))
                for (const auto& name : listed(e.path())) names.insert(e.path().filename().string() + "/" + name);
            else
                names.insert(e.path().filename().string());
        }
        return names;
    }

    static TemporaryFolder* folder_;
};

TemporaryFolder* BatchCorpus::folder_ = nullptr;

TEST_F(BatchCorpus, EveryFileGetsItsRecordAndNoFailureStopsTheCorpus) {
    const fs::path out = scratch("contained");
    const fs::path cwd = scratch("cwd");
    fs::create_directories(cwd);
    const auto before = listed(corpus());
    std::vector<std::string> limits{"-j", "4", "--timeout", "3"};
    if (!kAddressSanitizer) limits.insert(limits.end(), {"--memory", "4000"});
    ProcessOptions options;
    options.folder = cwd.string();
    const auto run = runCorvena(batchArgs(corpus().string(), out.string(), limits), options);
    EXPECT_EQ(run.exitCode, 1) << run.err;

    std::size_t lines = 0;
    const auto records = recordsOf((out / "batch.jsonl").string(), &lines);
    // One record per file, each file once.
    std::set<std::string> inputs;
    for (const auto& [input, r] : records) inputs.insert(input);
    EXPECT_EQ(inputs, before);
    EXPECT_EQ(lines, before.size());

    std::size_t failed = 0;
    for (const auto& [input, r] : records) {
        SCOPED_TRACE(input);
        if (r.status != "done") ++failed;
        if (input.rfind("midi/", 0) == 0) {
            EXPECT_EQ(r.status, "done") << r.message;
            EXPECT_EQ(r.exitCode, 0);
            ASSERT_EQ(r.outputs.size(), 1u);
            EXPECT_EQ(r.outputs[0], input);  // the corpus's folders mirrored, the last step's extension
            EXPECT_EQ(readFile(out / input).substr(0, 4), "MThd");
            EXPECT_GT(r.counts.at("import"), 0u);
            EXPECT_LE(r.counts.at("run Monody_Strongest"), r.counts.at("import"));
            EXPECT_GT(r.peak, 0);
        } else if (input.rfind("documents/", 0) == 0) {
            EXPECT_EQ(r.status, "failed");
            EXPECT_EQ(r.exitCode, 2);
            EXPECT_THAT(r.message, HasSubstr("not a MIDI file"));
        } else if (input.rfind("damaged/", 0) == 0) {
            EXPECT_TRUE(r.status == "done" || (r.status == "failed" && r.exitCode == 2)) << r.status << ": " << r.message;
            if (r.status == "failed") {
                EXPECT_FALSE(r.message.empty());
            }
        }
    }
    EXPECT_EQ(records.at("damaged/cut.mid").status, "failed");
    EXPECT_EQ(records.at("hostile/slow.mid").status, "timeout");
    EXPECT_EQ(records.at("hostile/slow.mid").exitCode, std::nullopt);
    EXPECT_GE(records.at("hostile/slow.mid").seconds, 3.0);
    if (!kAddressSanitizer) {
        EXPECT_EQ(records.at("hostile/huge.mid").status, "memory");
        EXPECT_THAT(records.at("hostile/huge.mid").message, HasSubstr("memory limit of 4000 MB"));
    }
    EXPECT_EQ(records.at("hostile/fifo.mid").status, "failed");
    EXPECT_THAT(records.at("hostile/fifo.mid").message, HasSubstr("FIFO"));
    for (const char* link : {"hostile/dangling.mid", "hostile/loop.mid"}) {
        EXPECT_EQ(records.at(link).status, "failed") << link;
        EXPECT_THAT(records.at(link).message, HasSubstr("cannot read")) << link;
    }
    if (records.count("hostile/unreadable.mid")) {
        EXPECT_EQ(records.at("hostile/unreadable.mid").status, "failed");
    }
    // The summary counts the failures; the exit status says there were some.
    EXPECT_THAT(run.err, HasSubstr(std::to_string(failed) + " failed"));
    EXPECT_THAT(run.err, HasSubstr(std::to_string(before.size()) + " files"));

    // Nothing written outside --out: the corpus as it was, the working folder empty, and no work
    // folder left in --out. Outputs only for the files done.
    EXPECT_EQ(listed(corpus()), before);
    EXPECT_TRUE(fs::is_empty(cwd));
    EXPECT_FALSE(fs::exists(out / ".corvena-batch"));
    std::set<std::string> written;
    for (const auto& [name, bytes] : filesBelow(out)) written.insert(name);
    std::set<std::string> done;
    for (const auto& [input, r] : records)
        if (r.status == "done") done.insert(r.outputs[0]);
    EXPECT_EQ(written, done);

    // Again into the same folder: an output that exists is kept and the file skipped.
    const auto outputs = filesBelow(out);
    const auto again = runCorvena(batchArgs((corpus() / "midi/000").string(), (out / "midi/000").string(), {"-j", "4"}), options);
    EXPECT_EQ(again.exitCode, 0) << again.err;
    for (const auto& [input, r] : recordsOf((out / "midi/000/batch.jsonl").string())) {
        EXPECT_EQ(r.status, "skipped") << input;
        EXPECT_THAT(r.message, HasSubstr("--overwrite"));
    }
    EXPECT_EQ(filesBelow(out), outputs);
}

TEST_F(BatchCorpus, ShardsSplitTheCorpusAndTheirRecordsMakeTheWholeRun) {
    const fs::path corpus = scratch("shard-corpus");
    makeCorpus(corpus.string(), 60, 100, 11);
    const auto whole = runCorvena(batchArgs(corpus.string(), scratch("whole").string(), {"-j", "4"}));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    const auto wholeRecords = recordsOf((scratch("whole") / "batch.jsonl").string());
    ASSERT_EQ(wholeRecords.size(), 60u);

    // Three shards into one folder, the steps from a pipeline file: each file in exactly one.
    const fs::path pipeline = scratch("pipeline.txt");
    std::ofstream(pipeline) << "# the steps, one a line\nimport\n\nrun Monody_Strongest\n  export  \n";
    std::map<std::string, Record> gathered;
    std::string concatenated;
    for (int i = 0; i < 3; ++i) {
        const auto shard = runCorvena({"batch", "--corpus", corpus.string(), "--out", scratch("shards").string(), "--pipeline",
                                       pipeline.string(), "--shard", std::to_string(i) + "/3", "-j", "2"});
        ASSERT_EQ(shard.exitCode, 0) << shard.err;
        const std::string results = (scratch("shards") / ("batch-" + std::to_string(i) + "-of-3.jsonl")).string();
        const auto records = recordsOf(results);
        EXPECT_GT(records.size(), 5u) << "a shard of a stable hash takes about a third";
        for (const auto& [input, r] : records) EXPECT_TRUE(gathered.emplace(input, r).second) << input << " in two shards";
        concatenated += readFile(results);
    }
    EXPECT_EQ(gathered, wholeRecords);
    EXPECT_EQ(filesBelow(scratch("shards")), filesBelow(scratch("whole")));  // byte for byte
    const fs::path all = scratch("all.jsonl");
    std::ofstream(all) << concatenated;
    EXPECT_EQ(recordsOf(all.string()), wholeRecords);
}

TEST_F(BatchCorpus, AResumedRunAfterCtrlCEndsWithTheRecordsOfAnUninterruptedOne) {
    const fs::path corpus = scratch("resume-corpus");
    makeCorpus(corpus.string(), 120, 300, 5);
    const auto whole = runCorvena(batchArgs(corpus.string(), scratch("uninterrupted").string(), {"-j", "2"}));
    ASSERT_EQ(whole.exitCode, 0) << whole.err;

    const fs::path out = scratch("interrupted");
    const fs::path results = out / "batch.jsonl";
    {
        CorvenaProcess run(batchArgs(corpus.string(), out.string(), {"-j", "2"}));
        ASSERT_TRUE(run.started());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::count(std::istreambuf_iterator<char>(*std::make_unique<std::ifstream>(results)), {}, '\n') < 10 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        run.signal(SIGINT);
        const auto& ended = run.finish();
        EXPECT_EQ(ended.exitCode, 128 + SIGINT) << ended.err;
        EXPECT_THAT(ended.err, HasSubstr("--resume"));
    }
    std::size_t lines = 0;
    const auto kept = recordsOf(results.string(), &lines);
    EXPECT_GE(kept.size(), 10u);
    EXPECT_LT(kept.size(), 120u) << "the interruption came too late to test anything";
    EXPECT_EQ(readFile(results).back(), '\n');
    EXPECT_FALSE(fs::exists(out / ".corvena-batch"));
    // A record cut short (a machine that went down mid-write) is passed over.
    std::ofstream(results, std::ios::app) << "{\"input\":\"000/piece-0";

    const auto resumed = runCorvena(batchArgs(corpus.string(), out.string(), {"-j", "2", "--resume"}));
    EXPECT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_THAT(resumed.err, HasSubstr(std::to_string(kept.size()) + " done before"));
    EXPECT_EQ(recordsOf(results.string(), &lines), recordsOf((scratch("uninterrupted") / "batch.jsonl").string()));
    EXPECT_EQ(lines, 120u) << "each file recorded once: the kept records and the rest";
    EXPECT_EQ(filesBelow(out), filesBelow(scratch("uninterrupted")));

    // Resumed again: nothing left to run. With another pipeline: everything runs again.
    const auto nothing = runCorvena(batchArgs(corpus.string(), out.string(), {"--resume"}));
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_THAT(nothing.err, HasSubstr("120 done before"));
    const auto other = runCorvena({"batch", "--corpus", corpus.string(), "--out", out.string(), "--resume", "import", "export"});
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_THAT(other.err, HasSubstr("120 done"));
    EXPECT_THAT(other.err, ::testing::Not(HasSubstr("done before")));
}

TEST_F(BatchCorpus, RefusesWhatWouldGoWrongBeforeRunningAnything) {
    const std::string c = (corpus() / "midi/000").string();
    const std::string out = scratch("refused").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--corpus", c, "--out", c + "/results", "import"}, "inside the corpus"},
        {{"--corpus", c, "--out", c, "import"}, "inside the corpus"},
        {{"--corpus", c, "--out", out, "play"}, "a step is one of"},
        {{"--corpus", c, "--out", out, "import -o x.json"}, "leave out -o"},
        {{"--corpus", c, "--out", out, "import 'open"}, "quote is not closed"},
        {{"--corpus", c, "--out", out, "import", "run NoSuchFunction"}, "NoSuchFunction"},
        {{"--corpus", c, "--out", out, "--shard", "3/3", "import"}, "--shard 3/3"},
        {{"--corpus", c, "--out", out, "--shard", "a/b", "import"}, "--shard a/b"},
        {{"--corpus", c, "--out", out}, "no steps"},
        {{"--corpus", (corpus() / "nothing-here").string(), "--out", out, "import"}, "no such file or folder"},
    };
    for (const auto& k : cases) {
        std::vector<std::string> args{"batch"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const auto run = runCorvena(args);
        EXPECT_EQ(run.exitCode, 2) << k.message;
        EXPECT_THAT(run.err, HasSubstr(k.message));
    }
    EXPECT_FALSE(fs::exists(fs::path(c) / "results"));
    EXPECT_FALSE(fs::exists(fs::path(c) / "batch.jsonl"));
}

}  // namespace
