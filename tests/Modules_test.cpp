// Every module of the build loads, makes its class, names itself as its file does, and exports
// its entry point and nothing else.

#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
namespace fs = std::filesystem;

namespace {

// The names of the symbols a shared object defines and lets others bind to: the defined,
// global or weak, default or protected entries of its dynamic symbol table.
std::set<std::string> exportedSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::set<std::string> names;
    const auto at = [&](std::size_t offset, std::size_t size) -> const char* {
        return offset <= bytes.size() && size <= bytes.size() - offset ? bytes.data() + offset : nullptr;
    };
    Elf64_Ehdr header;
    const char* h = at(0, sizeof header);
    if (!h || std::memcmp(h, ELFMAG, SELFMAG) != 0 || h[EI_CLASS] != ELFCLASS64) {
        ADD_FAILURE() << path << ": not a 64-bit ELF file";
        return names;
    }
    std::memcpy(&header, h, sizeof header);
    const auto section = [&](std::size_t index) {
        Elf64_Shdr s{};
        if (const char* p = at(header.e_shoff + index * sizeof s, sizeof s)) std::memcpy(&s, p, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr table = section(i);
        if (table.sh_type != SHT_DYNSYM) continue;
        const Elf64_Shdr strings = section(table.sh_link);
        for (std::size_t k = 1; k < table.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            const char* p = at(table.sh_offset + k * sizeof sym, sizeof sym);
            if (!p) break;
            std::memcpy(&sym, p, sizeof sym);
            const int binding = ELF64_ST_BIND(sym.st_info);
            const int visibility = ELF64_ST_VISIBILITY(sym.st_other);
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (visibility != STV_DEFAULT && visibility != STV_PROTECTED) continue;
            const char* name = at(strings.sh_offset + sym.st_name, 1);
            if (name) names.insert(std::string(name, strnlen(name, strings.sh_size - sym.st_name)));
        }
    }
    return names;
}

}  // namespace

TEST(Modules, EveryModuleOfTheBuildLoadsAndMakesItsClass) {
    Registry registry;
    const auto refusals = registry.loadBundleDirectory(corvena::test::bundleDirectory());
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

// The build finds plug-ins by their folders: each bundles/KIND/NAME/ holding NAME.cpp becomes
// the module KIND/NAME/NAME.so, with no line of CMake to add.
TEST(Modules, EveryPluginFolderOfTheSourcesIsBuiltAsAModule) {
    const fs::path sources = fs::path(corvena::test::sourceDirectory()) / "bundles";
    const fs::path built = corvena::test::bundleDirectory();
    int folders = 0;
    for (const auto& kind : fs::directory_iterator(sources)) {
        if (!kind.is_directory()) continue;
        for (const auto& plugin : fs::directory_iterator(kind.path())) {
            const std::string name = plugin.path().filename().string();
            if (!fs::exists(plugin.path() / (name + ".cpp"))) continue;
            ++folders;
            const fs::path module = built / kind.path().filename() / name / (name + ".so");
            EXPECT_TRUE(fs::exists(module)) << module << " was not built";
        }
    }
    EXPECT_GT(folders, 0);
}

// One visible symbol: a module that exported more (the weak type information of the standard
// library's templates, say) could bind another module's calls to its own copy.
TEST(Modules, EveryModuleExportsItsEntryPointAlone) {
    const std::set<std::string> expected{CORVENA_PLUGIN_ENTRY_SYMBOL};
    int modules = 0;
    for (const auto& file : fs::recursive_directory_iterator(corvena::test::bundleDirectory())) {
        if (file.path().extension() != ".so") continue;
        ++modules;
        EXPECT_EQ(exportedSymbols(file.path().string()), expected) << file.path();
    }
    EXPECT_GT(modules, 0);
}
