// quelvor-vst3-moduleinfo <bundle binary> <moduleinfo.json>: loads a VST3
// bundle's binary, asks its factory for every class and writes the
// moduleinfo.json that VST3 hosts read to know the classes without loading
// the module. The build runs it on each bundle it makes.
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "class_ids.h"
#include "files/safe_write.h"
#include "files/utf8_path.h"
#include "os/module.h"
#include "os/program_arguments.h"
#include "pluginterfaces/base/ipluginbase.h"

using namespace Steinberg;

namespace {

// Prints the reason to stderr and hands back 1, so main can end on any error with "return
// fail(...)" as its exit code.
int fail(const std::string& what) {
    std::fprintf(stderr, "quelvor-vst3-moduleinfo: %s\n", what.c_str());
    return 1;
}

// Splits a VST3 sub-category string at the bars into a JSON array: "Fx|Dynamics" gives
// ["Fx","Dynamics"]. Empty parts are dropped, so "" gives [] and "Fx||EQ" gives two entries.
nlohmann::ordered_json sub_categories(const char* text) {
    auto list = nlohmann::ordered_json::array();
    std::string all(text), part;
    // The added bar closes the last part, which would otherwise stay in part and never reach the
    // list.
    for (char c : all + "|") {
        if (c != '|') { part += c; continue; }
        if (!part.empty()) list.push_back(part);
        part.clear();
    }
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = quelvor::platform::program_arguments(argc, argv);
    if (args.size() != 2) return fail("usage: quelvor-vst3-moduleinfo <bundle binary> <moduleinfo.json>");
    const std::string& binary = args[0];
    const std::string& target = args[1];
    std::string error;
    auto module = quelvor::platform::LoadedModule::load(quelvor::platform::path_from_utf8(binary), &error);
    if (!module.loaded()) return fail("cannot load " + binary + ": " + error);
#if defined(_WIN32)
    auto init = reinterpret_cast<bool (*)()>(module.symbol("InitDll"));
    auto exit = reinterpret_cast<bool (*)()>(module.symbol("ExitDll"));
    // A symbol that was not found is null; the test stops before the call, and the shared check
    // below reports it.
    bool entered = init != nullptr && init();
#else
    auto init = reinterpret_cast<bool (*)(void*)>(module.symbol("ModuleEntry"));
    auto exit = reinterpret_cast<bool (*)()>(module.symbol("ModuleExit"));
    // The entry function gets no module handle; ModuleEntry in module.cpp does not use its
    // argument.
    bool entered = init != nullptr && init(nullptr);
#endif
    auto get = reinterpret_cast<IPluginFactory* (*)()>(module.symbol("GetPluginFactory"));
    // The exit function is required before any work starts, because the call after the classes are
    // read does not test it again.
    if (!entered || get == nullptr || exit == nullptr) return fail("the module's entry functions are missing or failed");
    IPluginFactory* factory = get();
    if (factory == nullptr) return fail("the module has no factory");
    IPluginFactory2* factory2 = nullptr;
    // getClassInfo2, with the vendor, version and sub-categories, exists only from IPluginFactory2
    // on. A successful query adds a reference, so both factory pointers are released at the end.
    if (factory->queryInterface(IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)) != kResultOk || factory2 == nullptr)
        return fail("the factory has no class information");

    PFactoryInfo fi;
    if (factory->getFactoryInfo(&fi) != kResultOk) return fail("no factory information");
    nlohmann::ordered_json info;
    std::string name = quelvor::platform::path_to_utf8(quelvor::platform::path_from_utf8(binary).stem());
    info["Name"] = name;
    // ordered_json keeps keys in the order they were first set. The empty value holds the place
    // between "Name" and "Factory Info"; the later assignment replaces it there.
    info["Version"] = "";  // filled from the classes below
    info["Factory Info"] = {{"Vendor", fi.vendor},
                            {"URL", fi.url},
                            {"E-Mail", fi.email},
                            {"Flags",
                             {{"Unicode", (fi.flags & PFactoryInfo::kUnicode) != 0},
                              {"Classes Discardable", (fi.flags & PFactoryInfo::kClassesDiscardable) != 0},
                              {"Component Non Discardable", (fi.flags & PFactoryInfo::kComponentNonDiscardable) != 0}}}};
    info["Compatibility"] = nlohmann::ordered_json::array();
    auto classes = nlohmann::ordered_json::array();
    std::string version;
    // Nothing is written until every class has answered: one failing class ends the tool and
    // leaves the target file as it was.
    for (int32 i = 0; i < factory->countClasses(); ++i) {
        PClassInfo2 c;
        if (factory2->getClassInfo2(i, &c) != kResultOk) return fail("no information for class " + std::to_string(i));
        // The first version text that is not empty stands for the whole module.
        if (version.empty()) version = c.version;
        // The id as hosts print and store it, not its bytes: built for the same
        // system as the module, the SDK prints it as that system's hosts do.
        classes.push_back({{"CID", quelvor::vst3::class_id_text(c.cid)},
                           {"Category", c.category},
                           {"Name", c.name},
                           {"Vendor", c.vendor},
                           {"Version", c.version},
                           {"SDKVersion", c.sdkVersion},
                           {"Sub Categories", sub_categories(c.subCategories)},
                           {"Class Flags", c.classFlags},
                           {"Cardinality", c.cardinality},
                           {"Snapshots", nlohmann::ordered_json::array()}});
    }
    // The module's version is its classes' (they all come from one build).
    info["Version"] = version;
    info["Classes"] = classes;
    // The JSON holds its own copies of the texts by now, so the references can go. They have to go
    // before exit(), after which the module's objects should not be used.
    factory2->release();
    factory->release();
    exit();

    // A result that tests true means the write failed. dump(2) indents the JSON by two spaces.
    if (quelvor::platform::replace_file_contents(quelvor::platform::path_from_utf8(target), info.dump(2) + "\n"))
        return fail("cannot write " + target);
    return 0;
}
