// Every module of the build loads, makes its class, and names itself as its file does.

#include <gtest/gtest.h>

#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;

TEST(Modules, EveryModuleOfTheBuildLoadsAndMakesItsClass) {
    Registry registry;
    const auto refusals = registry.loadBundleDirectory(corvena::testing::bundleDirectory());
    for (const auto& r : refusals) ADD_FAILURE() << r;
    EXPECT_TRUE(registry.find("Group_Minus"));
    EXPECT_TRUE(registry.find("Group_Xor"));
    for (const auto& info : registry.modules()) {
        for (int cycle = 0; cycle < 3; ++cycle) {
            auto plugin = registry.create(info.className);
            ASSERT_TRUE(plugin) << info.className;
            EXPECT_EQ(plugin->className(), info.className);
            EXPECT_EQ(plugin->kind(), info.kind);
        }
    }
}
