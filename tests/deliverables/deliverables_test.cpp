// The deliverables' version strings, as readelf and the server's own reader
// see them in each file the build makes.
#include <compat/version.h>

#include <test_sandbox.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

// Each deliverable's file and its description.
const std::map<std::string, std::string> Deliverables = {
    {"ombrel_server", "Ombrel application server"},
    {"libticket_crypto.so", "Ombrel ticket and encryption library"},
    {"libcobol_app_api.so", "Ombrel COBOL application interface"},
    {"cobol_app_host.so", "Ombrel COBOL application host"},
    {"java_host.so", "Ombrel Java application host"},
    {"process_host.so", "Ombrel process application host"},
    {"libadis_bridge.so", "Ombrel character-screen bridge"},
    {"libcobol_preproc.so", "Ombrel COBOL preprocessor"},
    {"opp-drive", "Ombrel COBOL preprocessor driver"},
    {"opp-shim", "Ombrel COBOL dialect shim"},
    {"user_db.so", "Ombrel database user manager"},
    {"liblive_data.so", "Ombrel live-data library"},
};

// The internal name: the file's name without "lib" and ".so".
std::string InternalName(std::string file)
{
    // The prefix goes first and the suffix is measured from the new end, each only if present:
    // "libticket_crypto.so" becomes "ticket_crypto", "java_host.so" becomes "java_host", and
    // "opp-drive" stays as it is.
    if (file.starts_with("lib"))
        file.erase(0, 3);
    if (file.ends_with(".so"))
        file.erase(file.size() - 3);
    return file;
}

TEST(Deliverables, EachCarriesItsVersionStrings)
{
    // Keyed by the bare file name, so a listed path matches the table whatever folder it lies in.
    // A later path with the same name replaces the earlier one.
    std::map<std::string, std::string> built;
    // If the list cannot be opened, the loop reads nothing and the first lookup below fails the
    // test.
    std::ifstream list(DELIVERABLES_LIST);
    for (std::string path; std::getline(list, path);)
        if (!path.empty())
            built[std::filesystem::path(path).filename()] = path;
    for (const auto& [file, description] : Deliverables) {
        const auto path = built.find(file);
        // An assertion that stops the test, because the iterator is dereferenced next. The EXPECT
        // checks further down let the remaining deliverables be checked too.
        ASSERT_NE(path, built.end()) << file << " is not in " << DELIVERABLES_LIST;
        compat::version::TVersionStrings strings;
        ASSERT_TRUE(compat::version::ReadVersionSection(path->second, strings)) << path->second;
        EXPECT_EQ(strings.Translation, "040904b0") << file;
        // The values are compared as a whole, so an extra string fails just like a missing or
        // changed one.
        const decltype(strings.Values) expected = {{"ProductName", "Ombrels Server"},
                                                   {"FileVersion", "3.00"},
                                                   {"FileDescription", description},
                                                   {"InternalName", InternalName(file)}};
        EXPECT_EQ(strings.Values, expected) << file;
        // The operator's guide's way to look.
        std::string dump;
        for (const std::string& line : om_test::CommandLines("readelf -p .omversion '" + path->second + "'"))
            dump += line + "\n";
        EXPECT_NE(dump.find("FileDescription=" + description), std::string::npos) << file << "\n" << dump;
    }
    // The loop has shown that every table entry was built. Equal counts then rule out a built file
    // that the table does not describe.
    EXPECT_EQ(built.size(), Deliverables.size());
}

}  // namespace
