// Loading modules: the real bundles of the build, and one fixture module per way of being wrong.

#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "CorvenaApi/Function.h"
#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Testing.h"
#include "platform/core/Error.h"

using namespace corvena;

namespace {
// Loads plug-in modules from folders on disk and checks which ones the registry takes, which it
// refuses and with what message. The fixture folder holds one good module, Sound, among faulty
// ones, and later tests copy Sound's bytes to temporary folders to damage or misplace them.
// loadBundleDirectory returns its refusals as a list and goes on with the rest of the folder, so
// Sound must load beside the faulty modules. Tests that load modules use a Registry of their own,
// so classes accepted in one test do not count as duplicates in another.
const std::string kFixtures = std::string(CORVENA_BINARY_DIR) + "/tests/fixture-bundles";

// The message of the refusal of name's module or bundle, or "".
std::string refusalFor(const std::vector<Refusal>& refusals, const std::string& name) {
    // The first refusal with that name wins. An empty answer contains none of the expected
    // reasons, so a module wrongly accepted fails the caller's check.
    for (const auto& r : refusals)
        if (r.className == name) return r.error.message();
    return {};
}

std::string copyOf(const std::string& path) {
    // A file that cannot be opened gives an empty string, not an exception, so a caller has to
    // check the size before relying on the bytes.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the bytes are written out
    // before the registry looks at the file.
    std::ofstream(path, std::ios::binary) << bytes;
}

const std::string kSound = kFixtures + "/Functions/Sound/Sound.so";
}  // namespace

TEST(Registry, RefusesEachFaultyModuleNamingFileAndReason) {
    Registry registry;
    const auto refusals = registry.loadBundleDirectory(kFixtures);
    struct Case {
        const char* name;
        const char* reason;
    } cases[] = {
        {"NotALibrary", "not a loadable module"},
        {"NoEntry", "no entry point corvena_plugin_entry"},
        {"OtherTag", "built against another CorvenaApi (tag 0123456789abcdef-abi"},
        {"OldEntry", "built against another CorvenaApi (an entry of layout 1, this host reads layout 2)"},
        {"Misnamed", "states class SomebodyElse, its file says Misnamed"},
        {"WrongKind", "states kind ContainerView, its folder says Function"},
    };
    for (const auto& c : cases) {
        const auto refusal = refusalFor(refusals, c.name);
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.name << ": " << refusal;
        // rfind with position 0 can only match at the start, so the message must begin with the
        // full path of the module.
        EXPECT_EQ(refusal.rfind(kFixtures + "/Functions/" + c.name + "/" + c.name + ".so: ", 0), 0u) << refusal;
        EXPECT_FALSE(registry.find(c.name)) << c.name;
    }
    for (const auto& r : refusals) EXPECT_EQ(r.error.kind, ErrorKind::Module) << r;
    // The host's own tag depends on the build, so it is put together here and not written into the
    // table.
    EXPECT_NE(refusalFor(refusals, "OtherTag").find(std::string(", this host ") + kAbiTag + ")"), std::string::npos);
    // Equal counts mean that nothing beyond the listed cases was refused.
    EXPECT_EQ(refusals.size(), std::size(cases));
    ASSERT_EQ(registry.modules().size(), 1u);
    EXPECT_EQ(registry.modules()[0].className, "Sound");
}

TEST(Registry, CreatesByNameAndRefusesUnknownClasses) {
    Registry registry;
    registry.loadBundleDirectory(kFixtures);
    Error error;
    EXPECT_FALSE(registry.create("Nobody", &error));
    EXPECT_EQ(error.message(), "unknown class Nobody");
    Error refusal;
    // The typed form must pass on the same error as create, not just a null pointer.
    EXPECT_FALSE(registry.createAs<Function>("Nobody", &refusal));
    EXPECT_EQ(refusal.kind, ErrorKind::Usage);
    EXPECT_EQ(refusal.message(), "unknown class Nobody");
    auto function = registry.createAs<Function>("Sound", &error);
    ASSERT_TRUE(function);
    EXPECT_EQ(function->className(), "Sound") << "the registry names the instance after its entry";
    function->perform();
    EXPECT_TRUE(function->isDone());
}

TEST(Registry, InstancesKeepTheirModuleLoaded) {
    std::shared_ptr<Function> survivor;
    {
        // The registry goes at the end of this block, leaving the instance as the only thing that
        // can keep the module loaded. If the module were unloaded, the instance's virtual
        // functions would point to memory no longer mapped.
        Registry registry;
        registry.loadBundleDirectory(kFixtures);
        survivor = registry.createAs<Function>("Sound");
    }
    ASSERT_TRUE(survivor);
    survivor->perform();  // its code is still there
    EXPECT_TRUE(survivor->isDone());
    // The destructor is the module's code too, so letting go of the instance is part of the test.
    survivor.reset();
}

TEST(Registry, LoadsOnlyFromFoldersGivenAndRefusesDuplicates) {
    Registry registry;
    // A missing folder comes back as one refusal in the list, not as an exception or an empty
    // result.
    const auto missing = registry.loadBundleDirectory(kFixtures + "/no-such-folder");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].error.message(), kFixtures + "/no-such-folder: no such bundle folder");
    Error error;
    // The dynamic loader looks up a name without a slash in its library search paths, so a bare
    // name could bring in a file from some other folder.
    EXPECT_FALSE(registry.loadModule("Sound.so", "Sound", PluginKind::Function, &error));
    EXPECT_NE(error.reason.find("loaded by its path"), std::string::npos);
    EXPECT_TRUE(registry.loadModule(kSound, "Sound", PluginKind::Function, &error));
    EXPECT_FALSE(registry.loadModule(kSound, "Sound", PluginKind::Function, &error));
    EXPECT_EQ(error.message(), kSound + ": class Sound is already loaded");
}

TEST(Registry, GivesEachInstanceItsBundleAndItsResources) {
    Registry registry;
    registry.loadBundleDirectory(kFixtures);
    auto function = registry.createAs<Function>("Sound");
    ASSERT_TRUE(function);
    // The registry states the path in absolute, normalised form, so the expected one is built the
    // same way whatever form the build directory has.
    const auto bundle = std::filesystem::absolute(kFixtures + "/Functions/Sound").lexically_normal();
    EXPECT_EQ(function->bundlePath(), bundle.string()) << "set by the registry, before the host sends init";
    EXPECT_EQ(function->pathForResource("Greeting", "txt"), (bundle / "resources" / "Greeting.txt").string());
    // The extension may come as its own argument or as part of the name with an empty type; both
    // must find the same file.
    EXPECT_EQ(function->pathForResource("Greeting.txt", ""), (bundle / "resources" / "Greeting.txt").string());
    try {
        function->pathForResource("Dialog", "json");
        // Reached only if the call returned; a missing resource has to throw, not answer a path to
        // nothing.
        ADD_FAILURE() << "a missing resource was answered";
    } catch (const Failure& f) {
        EXPECT_EQ(f.error().kind, ErrorKind::Module);
        EXPECT_EQ(f.error().subject, bundle.string());
        EXPECT_EQ(std::string(f.what()), bundle.string() + ": bundle has no resource \"Dialog.json\" in resources/");
    }
}

TEST(Registry, APluginMadeWithoutARegistryHasNoBundle) {
    class Bare final : public Function {
    public:
        void perform() override {}
    } bare;
    // Built directly, without a registry to set its folder, the plug-in has nowhere to look for
    // resources, so the lookup throws.
    EXPECT_EQ(bare.bundlePath(), "");
    EXPECT_THROW(bare.pathForResource("Dialog", "json"), Failure);
}

// Module files that must be refused before the loader maps them: each would crash or mislead it.
TEST(Registry, RefusesWhatIsNoWholeModuleOfThisMachineBeforeLoadingIt) {
    const std::filesystem::path folder = corvena::test::temporaryDirectory() + "/hostile";
    const auto functions = folder / "Functions";
    const std::string sound = copyOf(kSound);
    // Guards the steps below: cutting at 3000 bytes must really shorten the file, and the patches
    // must fall inside the copied bytes.
    ASSERT_GT(sound.size(), 3000u);
    const auto module = [&](const std::string& name) { return functions / name / (name + ".so"); };
    // Overwrites a few bytes in a fresh copy of the good module. Just one header field is wrong in
    // each file, so the refusal can be traced to that field.
    const auto patched = [&](std::size_t offset, const void* bytes, std::size_t size) {
        std::string copy = sound;
        std::memcpy(copy.data() + offset, bytes, size);
        return copy;
    };
    const std::uint16_t native = reinterpret_cast<const Elf64_Ehdr*>(sound.data())->e_machine;
    // Picks whichever of the two machines is not the one the tests were built for, so the patch is
    // wrong on either.
    const std::uint16_t other = native == EM_AARCH64 ? EM_X86_64 : EM_AARCH64;
    const std::uint16_t executable = ET_EXEC;
    const unsigned char thirtyTwo = ELFCLASS32;

    writeBytes(module("Truncated"), sound.substr(0, 3000));
    writeBytes(module("OtherMachine"), patched(offsetof(Elf64_Ehdr, e_machine), &other, sizeof other));
    // EI_CLASS is an index into the identification bytes at the very start of an ELF file, so it
    // serves directly as the file offset.
    writeBytes(module("ThirtyTwoBit"), patched(EI_CLASS, &thirtyTwo, 1));
    writeBytes(module("Executable"), patched(offsetof(Elf64_Ehdr, e_type), &executable, sizeof executable));
    writeBytes(module("Empty"), "");
    std::filesystem::create_directories(functions / "Looped");
    // The link's target is relative to its own folder, so it points to itself and can never be
    // resolved.
    std::filesystem::create_symlink("Looped.so", module("Looped"));
    // Here the path of the module file is itself a folder; the bundle after it has a folder but
    // nothing in it.
    std::filesystem::create_directories(module("AFolder"));
    std::filesystem::create_directories(functions / "NoModule");
    writeBytes(module("Sound"), sound);  // the one sound module among them still loads

    struct Case {
        const char* name;
        std::string reason;
    } cases[] = {
        {"Truncated", "not a loadable module: cut short (3000 bytes, its headers need "},
        {"OtherMachine", "not a loadable module: built for " + std::string(other == EM_AARCH64 ? "AArch64" : "x86-64") +
                             ", this machine is "},
        {"ThirtyTwoBit", "not a loadable module: a 32-bit ELF file, this machine takes 64-bit modules"},
        {"Executable", "not a loadable module: an executable, not a shared object"},
        {"Empty", "not a loadable module: not an ELF file"},
        {"Looped", "not a loadable module: a symlink loop"},
        {"AFolder", "not a loadable module: not a regular file"},
        {"NoModule", "bundle has no module NoModule.so"},
    };
    Registry registry;
    const auto refusals = registry.loadBundleDirectory(folder.string());
    for (const auto& c : cases) {
        const auto refusal = refusalFor(refusals, c.name);
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << c.name << ": " << refusal;
        // A refusal names the module file, except where there is none to name; then it names the
        // bundle's folder.
        const auto subject = std::string(c.name) == "NoModule" ? (functions / c.name).string() : module(c.name).string();
        EXPECT_EQ(refusal.rfind(subject + ": ", 0), 0u) << refusal;
    }
    EXPECT_EQ(refusals.size(), std::size(cases));
    ASSERT_EQ(registry.modules().size(), 1u);
    EXPECT_EQ(registry.modules()[0].className, "Sound");
}

// Folders that cannot be walked, and modules in the wrong place: each reported, the rest loaded.
TEST(Registry, ReportsFoldersItCannotWalkAndModulesOutsideTheirBundle) {
    const std::filesystem::path folder = corvena::test::temporaryDirectory() + "/misplaced";
    const std::string sound = copyOf(kSound);
    writeBytes(folder / "Functions" / "Sound" / "Sound.so", sound);
    // Both misplaced files hold the good module's bytes, so only their position can be the reason
    // for refusing them.
    writeBytes(folder / "Functions" / "Stray.so", sound);
    writeBytes(folder / "Top.so", sound);
    writeBytes(folder / "Functions" / "README.txt", "not a module, not reported\n");
    std::filesystem::create_symlink("Loop", folder / "Functions" / "Loop");
    writeBytes(folder / "Players", "a file where a folder should be\n");

    Registry registry;
    const auto refusals = registry.loadBundleDirectory(folder.string());
    const auto functions = (folder / "Functions").string();
    EXPECT_EQ(refusalFor(refusals, "Stray"),
              functions + "/Stray.so: a module outside its bundle: it belongs in " + functions + "/Stray/Stray.so");
    EXPECT_EQ(refusalFor(refusals, "Top").rfind((folder / "Top.so").string() + ": a module outside its bundle", 0), 0u)
        << refusalFor(refusals, "Top");
    EXPECT_EQ(refusalFor(refusals, "Loop"), functions + "/Loop: a symlink loop; skipped");
    // Stray, Top, Loop and Players are reported; the text file among the bundles adds nothing to
    // the count.
    ASSERT_EQ(refusals.size(), 4u);
    EXPECT_EQ(refusals.back().error.message(), (folder / "Players").string() + ": not a folder; skipped");
    ASSERT_EQ(registry.modules().size(), 1u);
    EXPECT_EQ(registry.modules()[0].className, "Sound");

    // Now the folder handed to the registry is itself the loop. It gets a message of its own,
    // since there is nothing left to go on with.
    const auto loop = folder / "Looping";
    std::filesystem::create_symlink("Looping", loop);
    const auto looping = registry.loadBundleDirectory(loop.string());
    ASSERT_EQ(looping.size(), 1u);
    EXPECT_EQ(looping[0].error.message(), loop.string() + ": a symlink loop, not a bundle folder");
}

TEST(Registry, AFolderItCannotReadIsRefusedNamingIt) {
    // Permission bits do not stop the superuser, so the folder would be read and the expected
    // refusal would not come.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
    const std::filesystem::path folder = corvena::test::temporaryDirectory() + "/unreadable";
    writeBytes(folder / "Functions" / "Sound" / "Sound.so", copyOf(kSound));
    std::filesystem::permissions(folder / "Functions", std::filesystem::perms::none);
    Registry registry;
    const auto refusals = registry.loadBundleDirectory(folder.string());
    // Access is given back before the first assertion, because a failed one leaves the test at
    // once and would leave behind a folder that cannot be listed.
    std::filesystem::permissions(folder / "Functions", std::filesystem::perms::owner_all);
    ASSERT_EQ(refusals.size(), 1u);
    // Only the beginning is compared; the wording after the colon is left open.
    EXPECT_EQ(refusals[0].error.message().rfind((folder / "Functions").string() + ": cannot read the folder: ", 0), 0u)
        << refusals[0];
    EXPECT_TRUE(registry.modules().empty());
}
