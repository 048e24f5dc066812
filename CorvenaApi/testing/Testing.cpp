#include "CorvenaTesting/Testing.h"

#include <gtest/gtest.h>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Document.h"

namespace corvena::testing {

ObjectRef makeEvent(const Params& params) {
    auto event = CorvenaObject::make();
    for (const auto& [key, value] : params) event->setValueForKey(value, key);
    return event;
}

ObjectRef makeObject(const std::vector<ObjectRef>& events, const std::string& name) {
    auto object = CorvenaObject::make();
    if (!name.empty()) object->setValueForKey(Value(name), keys::name);
    for (const auto& e : events) object->addSubObject(e);
    return object;
}

ObjectRef makeObject(const std::vector<Params>& events, const std::string& name) {
    std::vector<ObjectRef> made;
    for (const auto& p : events) made.push_back(makeEvent(p));
    return makeObject(made, name);
}

std::string bundleDirectory() { return CORVENA_BUNDLE_DIR; }

std::string sourceDirectory() {
#ifdef CORVENA_SOURCE_DIR
    return CORVENA_SOURCE_DIR;
#else
    return ".";
#endif
}

Registry& bundles() {
    static Registry registry;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        for (const auto& refusal : registry.loadBundleDirectory(bundleDirectory())) ADD_FAILURE() << refusal;
    }
    return registry;
}

std::vector<double> numbersOf(const ObjectRef& object, std::string_view key) {
    std::vector<double> out;
    if (!object) return out;
    for (const auto& e : *object->subObjects()) out.push_back(e->doubleForKey(key));
    return out;
}

std::vector<ns::DrawRecord> recordDrawRect(ContainerView& view, ns::NSRect rect) {
    ns::RecordingContext context;
    ns::ContextScope scope(context);
    view.drawRect(rect);
    return context.records();
}

std::vector<ns::NSRect> boundsOf(const std::vector<ns::NSBezierPathRef>& paths) {
    std::vector<ns::NSRect> out;
    for (const auto& p : paths) out.push_back(p->bounds());
    return out;
}

std::vector<std::string> stringsOf(const ObjectRef& object, std::string_view key) {
    std::vector<std::string> out;
    if (!object) return out;
    for (const auto& e : *object->subObjects()) out.push_back(e->valueForKey(key).stringValue());
    return out;
}

}  // namespace corvena::testing

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace corvena::testing {

CommandResult runCorvena(const std::vector<std::string>& args, const std::string& stdinText) {
    CommandResult result;
    const std::string program = std::string(CORVENA_BINARY_DIR) + "/bin/corvena";
    int in[2], out[2], err[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(err)) return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        result.err = "cannot start " + program;
        return result;
    }
    // Feed standard input and drain both outputs together, so that no pipe fills up.
    std::size_t fed = 0;
    if (stdinText.empty()) {
        ::close(in[1]);
        in[1] = -1;
    }
    bool outOpen = true, errOpen = true;
    char buffer[1 << 15];
    while (outOpen || errOpen || in[1] >= 0) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {out[0], POLLIN, 0};
        if (errOpen) fds[n++] = {err[0], POLLIN, 0};
        if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
        if (::poll(fds, n, -1) < 0) break;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in[1]) {
                const ssize_t w = ::write(in[1], stdinText.data() + fed, stdinText.size() - fed);
                if (w > 0) fed += static_cast<std::size_t>(w);
                if (w <= 0 || fed == stdinText.size()) {
                    ::close(in[1]);
                    in[1] = -1;
                }
                continue;
            }
            const ssize_t r = ::read(fds[i].fd, buffer, sizeof buffer);
            std::string& sink = fds[i].fd == out[0] ? result.out : result.err;
            if (r > 0) {
                sink.append(buffer, static_cast<std::size_t>(r));
            } else {
                (fds[i].fd == out[0] ? outOpen : errOpen) = false;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

std::string temporaryDirectory() {
    static std::string folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvena-test-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        std::string path = made ? made : "/tmp";
        static struct Remover {
            std::string path;
            ~Remover() {
                std::error_code ec;
                std::filesystem::remove_all(path, ec);
            }
        } remover{path};
        return path;
    }();
    return folder;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string fixtureFile(const std::string& name, const std::string& text) {
    const std::string path = temporaryDirectory() + "/" + name;
    writeFile(path, text);
    return path;
}

ObjectRef parseDocument(const std::string& text) {
    Error failure;
    auto object = readDocument(text, "output", &failure);
    EXPECT_TRUE(object) << failure.message();
    return object;
}

}  // namespace corvena::testing
