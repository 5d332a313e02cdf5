// libadis_bridge.so as the run time and programs meet it: loaded with dlopen,
// exporting exactly its contract functions, and using the run time of
// libcobol_app_api.so instead of carrying its own.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>

namespace {

std::string Output(const std::string& command)
{
    std::string out;
    if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The names of the version script's global section.
std::set<std::string> ContractNames()
{
    std::ifstream map(ADIS_BRIDGE_MAP);
    std::set<std::string> names;
    std::string word;
    bool global = false;
    while (map >> word) {
        if (word == "global:")
            global = true;
        else if (word == "local:")
            global = false;
        else if (global && word.back() == ';')
            names.insert(word.substr(0, word.size() - 1));
    }
    return names;
}

std::set<std::string> Lines(const std::string& text)
{
    std::set<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        if (end > start)
            lines.insert(text.substr(start, end - start));
    return lines;
}

} // namespace

TEST(AdisBridgeExports, ExactlyTheContractFunctionsAndNoRunTimeOfItsOwn)
{
    const std::set<std::string> contract = ContractNames();
    ASSERT_EQ(contract.size(), 87u);
    const std::string path = ADIS_BRIDGE_PATH;
    const std::set<std::string> exported =
        Lines(Output("nm -D --defined-only '" + path + "' | awk '$2 ~ /[TWDBRV]/ {print $3}'"));
    EXPECT_EQ(exported, contract);
    // The run time's routines and classes come from libcobol_app_api.so.
    const std::set<std::string> undefined = Lines(Output("nm -D --undefined-only '" + path + "' | awk '{print $2}'"));
    EXPECT_TRUE(undefined.count("CBL_THREAD_EXIT"));
    EXPECT_NE(Output("readelf -d '" + path + "'").find("[libcobol_app_api.so]"), std::string::npos);

    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    for (const std::string& name : contract)
        EXPECT_NE(::dlsym(library, name.c_str()), nullptr) << name;
    for (const char* inside : {"OaDebugPrint", "OaDebugMsgFmt", "OaForceLink", "BaseScreenGetLabel",
                               "BaseFieldSetValue"})
        EXPECT_EQ(::dlsym(library, inside), nullptr) << inside;

    // The link program's two names are one entry.
    EXPECT_EQ(::dlsym(library, "ombrels0gui0link"), ::dlsym(library, "OMBRELS0GUI0LINK"));

    // An entry runs: the stub writes its two lines and the field.
    auto accept = reinterpret_cast<void (*)(void*, char*)>(::dlsym(library, "OgAccept"));
    char field[5] = "....";
    accept(nullptr, field);
    EXPECT_STREQ(field, "0015");
    ::dlclose(library);
    std::remove(("adisout." + std::to_string(::getpid()) + ".log").c_str());
}
