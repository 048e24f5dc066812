// Loading modules: the real bundles of the build, and one fixture module per way of being wrong.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "CorvenaApi/Function.h"
#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Testing.h"
#include "platform/text/Error.h"

using namespace corvena;

namespace {
const std::string kFixtures = std::string(CORVENA_BINARY_DIR) + "/tests/fixture-bundles";

std::string refusalFor(const std::vector<std::string>& refusals, const std::string& name) {
    for (const auto& r : refusals)
        if (r.find("/" + name + ".so") != std::string::npos) return r;
    return {};
}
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
        EXPECT_FALSE(registry.find(c.name)) << c.name;
    }
    EXPECT_NE(refusalFor(refusals, "OtherTag").find(std::string(", this host ") + kAbiTag + ")"), std::string::npos);
    EXPECT_EQ(refusals.size(), std::size(cases));
    ASSERT_EQ(registry.modules().size(), 1u);
    EXPECT_EQ(registry.modules()[0].className, "Sound");
}

TEST(Registry, CreatesByNameAndRefusesUnknownClasses) {
    Registry registry;
    registry.loadBundleDirectory(kFixtures);
    std::string error;
    EXPECT_FALSE(registry.create("Nobody", &error));
    EXPECT_EQ(error, "unknown class Nobody");
    auto function = registry.createAs<Function>("Sound", &error);
    ASSERT_TRUE(function);
    EXPECT_EQ(function->className(), "Sound") << "the registry names the instance after its entry";
    function->perform();
    EXPECT_TRUE(function->isDone());
}

TEST(Registry, InstancesKeepTheirModuleLoaded) {
    std::shared_ptr<Function> survivor;
    {
        Registry registry;
        registry.loadBundleDirectory(kFixtures);
        survivor = registry.createAs<Function>("Sound");
    }
    ASSERT_TRUE(survivor);
    survivor->perform();  // its code is still there
    EXPECT_TRUE(survivor->isDone());
    survivor.reset();
}

TEST(Registry, LoadsOnlyFromFoldersGivenAndRefusesDuplicates) {
    Registry registry;
    const auto missing = registry.loadBundleDirectory(kFixtures + "/no-such-folder");
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_NE(missing[0].find("no such bundle folder"), std::string::npos);
    EXPECT_NE(registry.loadModule("Sound.so", "Sound", PluginKind::Function).find("loaded by its path"), std::string::npos);
    const std::string sound = kFixtures + "/Functions/Sound/Sound.so";
    EXPECT_EQ(registry.loadModule(sound, "Sound", PluginKind::Function), "");
    EXPECT_NE(registry.loadModule(sound, "Sound", PluginKind::Function).find("already loaded"), std::string::npos);
}

TEST(Registry, GivesEachInstanceItsBundleAndItsResources) {
    Registry registry;
    registry.loadBundleDirectory(kFixtures);
    auto function = registry.createAs<Function>("Sound");
    ASSERT_TRUE(function);
    const auto bundle = std::filesystem::absolute(kFixtures + "/Functions/Sound").lexically_normal();
    EXPECT_EQ(function->bundlePath(), bundle.string()) << "set by the registry, before the host sends init";
    EXPECT_EQ(function->pathForResource("Greeting", "txt"), (bundle / "resources" / "Greeting.txt").string());
    EXPECT_EQ(function->pathForResource("Greeting.txt", ""), (bundle / "resources" / "Greeting.txt").string());
    try {
        function->pathForResource("Dialog", "json");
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
    EXPECT_EQ(bare.bundlePath(), "");
    EXPECT_THROW(bare.pathForResource("Dialog", "json"), Failure);
}
