// The dialect shim changes exactly its forms, line for line, and nothing
// else; opp-shim applies it to a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "DialectShim.h"

namespace {

namespace fs = std::filesystem;
using ombrel::cobc::ReadFile;
using ombrel::cobc::RunCommand;
using ombrel::cobc::WriteFile;

// Ten lines go in and ten come out, so a position in the shimmed text still matches the source.
// The last four lines are near misses that must come through unchanged: a longer word starting
// with handle, a handle of a window, the form inside quotes, and the typedef line with a blank
// after its period.
TEST(PreprocDialectShim, RewritesItsFormsOnly) {
    const std::string in =
        "       77 handle       object reference is typedef.\n"
        "       oa-initialize section.\n"
        "       01 oa-edit-component usage object reference.\n"
        "       01 oa-scr-main handle.\n"
        "       01 w1 USAGE HANDLE.\n"
        "       01 fld usage handle\n"
        "       01 keep usage handle-like.\n"
        "       01 keep-too handle of window.\n"
        "           move 'usage handle' to x\n"
        "       77 handle       object reference is typedef. \n";
    // The first two replacements depend on each other: the typedef line turns into the field
    // oa-no-term, and the section line then sets TERM from it.
    const std::string out =
        "       01 oa-no-term pic x(32) value 'a served program has no terminal'.\n"
        "       oa-initialize section. set environment 'TERM' to oa-no-term\n"
        "       01 oa-edit-component usage pointer.\n"
        "       01 oa-scr-main usage pointer.\n"
        "       01 w1 usage pointer.\n"
        "       01 fld usage pointer\n"
        "       01 keep usage handle-like.\n"
        "       01 keep-too handle of window.\n"
        "           move 'usage handle' to x\n"
        "       77 handle       object reference is typedef. \n";
    EXPECT_EQ(ombrel::cobc::ApplyDialectShim(in), out);
}

TEST(PreprocDialectShim, TheProgramShimsAFileAndRefusesWhatItCannotDo) {
    // The process id in the folder's name keeps test runs going on at the same time from sharing
    // files.
    const fs::path folder = fs::temp_directory_path() / ("opp-shim-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string in = (folder / "in.cbl").string(), out = (folder / "out.cbl").string(),
                      err = (folder / "err").string();
    const std::string program = "       01 oa-scr-main handle.\n       01 w1 usage handle.\n           stop run.\n";
    WriteFile(in, program);
    // OPP_SHIM is a string literal joined to its neighbours at compile time; the single quotes
    // keep a path with blanks as one shell argument.
    ASSERT_EQ(RunCommand("'" OPP_SHIM "' '" + in + "' '" + out + "'"), 0);
    // The rewriting itself is checked by the test above, so here the program's output need only
    // equal what the function gives for the same text.
    EXPECT_EQ(ReadFile(out), ombrel::cobc::ApplyDialectShim(program));

    // In order: the output argument left out, a source that does not exist, a folder given as the
    // source, and an output inside a folder that was not created.
    struct Case {
        std::string args, message;
    } cases[] = {
        {"'" + in + "'", "usage: opp-shim SOURCE OUTPUT"},
        {"'" + (folder / "missing.cbl").string() + "' '" + out + "'", "cannot read"},
        {"'" + folder.string() + "' '" + out + "'", "cannot read"},
        {"'" + in + "' '" + (folder / "no" / "out.cbl").string() + "'", "cannot write"},
    };
    for (const auto& c : cases) {
        // The redirection empties the error file on every run, so the message found below belongs
        // to this case.
        EXPECT_EQ(RunCommand("'" OPP_SHIM "' " + c.args + " 2>'" + err + "'"), 2) << c.args;
        EXPECT_NE(ReadFile(err).find(c.message), std::string::npos) << c.args << ": " << ReadFile(err);
    }
    fs::remove_all(folder);
}

}  // namespace
