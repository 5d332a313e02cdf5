// opp-drive as a child process: arguments, files and source records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "DialectShim.h"

namespace {

namespace fs = std::filesystem;
using ombrel::cobc::ReadFile;
using ombrel::cobc::RunCommand;
using ombrel::cobc::WriteFile;

class PreprocDrive : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("opp-drive-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    int Run(const std::string& args) {
        return RunCommand("'" OPP_DRIVE "' " + args + " >'" + Path("stdout") + "' 2>'" + Path("stderr") + "'");
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    std::string Err() const { return ReadFile(Path("stderr")); }

    fs::path folder_;
};

TEST_F(PreprocDrive, UsageErrorsExitTwoWithAMessage) {
    WriteFile(Path("a.cbl"), "       move a to b.\n");
    const std::string out = Path("out");
    struct Case {
        std::string args, message;
    } cases[] = {
        {"", "usage"},
        {"gui " + Path("a.cbl"), "usage"},
        {"cobol " + Path("a.cbl") + " " + out, "unknown front end"},
        {"gui " + Path("missing.cbl") + " " + out, "cannot read"},
        {"gui " + folder_.string() + " " + out, "cannot read"},
        {"gui " + Path("a.cbl") + " " + Path("no/such/dir/out"), "cannot write"},
        {"gui " + Path("a.cbl") + " " + out + " --records", "needs a file"},
        {"gui " + Path("a.cbl") + " " + out + " --library " + Path("none.so"), "cannot load library"},
        {"gui " + Path("a.cbl") + " " + out + " --library " BRIDGE, "cannot find cobol_preproc0linkgui"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run(c.args), 2) << c.args;
        EXPECT_NE(Err().find(c.message), std::string::npos) << c.args << ": " << Err();
        EXPECT_EQ(ReadFile(Path("stdout")), "");
    }
}

TEST_F(PreprocDrive, RecordsAreCutExpandedAndStripped) {
    // CRLF, a tab (stops of 8), a line longer than 80 columns, no final newline.
    const std::string longLine = "      *" + std::string(80, 'x');
    WriteFile(Path("a.cbl"), "      * one\r\n\t   move a to b.\r\n" + longLine + "\n      * last");
    ASSERT_EQ(Run("gui " + Path("a.cbl") + " " + Path("out") + " --records " + Path("rec")), 0) << Err();
    const std::string records = ReadFile(Path("rec"));
    EXPECT_EQ(records.substr(0, records.find("1|       oa-initialize section.")),
              "1|      * one\n1|           move a to b.\n1|" + longLine.substr(0, 80) + "\n1|      * last\n");
    // The output starts with the line directive that names the source.
    const std::string directive =
        "       >>SOURCE FORMAT IS FREE\n#line 0 \"" + Path("a.cbl") + "\"\n       >>SOURCE FORMAT IS FIXED\n";
    EXPECT_EQ(ReadFile(Path("out")).substr(0, directive.size() + 14), directive + "      * one\n  ");
}

// A failed run leaves no output file, not even one of an earlier run, and
// says so; an output that would overwrite the source is refused.
TEST_F(PreprocDrive, ErrorLinesGoToStandardErrorWithTheirSourceLineAndNoOutputIsLeft) {
    WriteFile(Path("a.cbl"),
              "       working-storage section.\n       screen section.\n       01 s.\n"
              "           05 Label col 1.\n       01 ok.\n");
    WriteFile(Path("out"), "an earlier run's output\n");
    EXPECT_EQ(Run("gui " + Path("a.cbl") + " " + Path("out")), 1);
    EXPECT_EQ(Err(), Path("a.cbl") + ":4: Could not create component\nopp-drive: " + Path("out") + " not written\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 3) << "a.cbl, stdout, stderr";

    EXPECT_EQ(Run("gui " + Path("a.cbl") + " " + folder_.string() + "/./a.cbl"), 2);
    EXPECT_NE(Err().find("is the source"), std::string::npos) << Err();
    EXPECT_TRUE(fs::exists(Path("a.cbl")));
}

// cobc names the source's own lines, also after a copy book, and the
// output's lines for what was generated (a picture cobc refuses, passed on
// whole).
TEST_F(PreprocDrive, CobcNamesTheSourceLinesAndTheOutputLinesForGeneratedCode) {
    WriteFile(Path("mapped.cpy"), "       01 other pic x.\n");
    WriteFile(Path("a.cbl"),
              "       identification division.\n"
              "       program-id. mapped.\n"
              "       data division.\n"
              "       working-storage section.\n"
              "       copy \"mapped.cpy\".\n"
              "       01 qty pic 9(5) value 1.\n"
              "       screen section.\n"
              "       01 s.\n"
              "           05 line 2 col 3 pic 99.99.99 using qty.\n"
              "       procedure division.\n"
              "           display s.\n"
              "           display \"gone\" at 0101.\n"
              "           move no-such-item to qty.\n"
              "           stop run.\n");
    ASSERT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 0) << Err();
    const std::string output = ReadFile(Path("out"));
    EXPECT_NE(ombrel::cobc::CompileShimmed(folder_.string(), "prog", output, "-x"), 0);
    const std::string said = ReadFile(Path("prog.cobc.txt"));
    EXPECT_NE(said.find(Path("a.cbl") + ":13: error: 'no-such-item' is not defined"), std::string::npos) << said;
    const auto at = said.find(Path("out") + ":");
    ASSERT_NE(at, std::string::npos) << said;
    const std::size_t line = std::stoul(said.substr(at + Path("out").size() + 1));
    std::istringstream lines(output);
    std::string text;
    for (std::size_t n = 0; n < line; ++n) std::getline(lines, text);
    EXPECT_EQ(text, "       01 oa-pic-2 pic 99.99.99.") << said;
    EXPECT_EQ(said.find("prog.cbl"), std::string::npos) << said;
}

// What the preprocessor cannot see (a copy book's positioned DISPLAY) is left
// to the run time, whose screen then fails at once and says why, instead of
// drawing into the program's output.
TEST_F(PreprocDrive, TheRunTimesOwnScreenFailsAtOnceWithAMessage) {
    WriteFile(Path("shown.cpy"), "           display \"HELLO\" at 0101.\n");
    WriteFile(Path("a.cbl"),
              "       identification division.\n"
              "       program-id. prog.\n"
              "       data division.\n"
              "       working-storage section.\n"
              "       procedure division.\n"
              "           copy \"shown.cpy\".\n"
              "           display \"after\" upon syserr.\n"
              "           stop run.\n");
    ASSERT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 0) << Err();
    ASSERT_EQ(ombrel::cobc::CompileShimmed(folder_.string(), "prog", ReadFile(Path("out")), "-x"), 0)
        << ReadFile(Path("prog.cobc.txt"));
    const std::string bridge = fs::path(BRIDGE).parent_path().string();
    EXPECT_EQ(RunCommand("cd '" + folder_.string() + "' && env TERM=xterm COB_LIBRARY_PATH='" + bridge +
                         "' ./prog </dev/null >run.txt 2>run-err.txt"),
              1);
    const std::string errors = ReadFile(Path("run-err.txt")), shown = ReadFile(Path("run.txt"));
    EXPECT_NE(errors.find("Error opening terminal: a served program has no terminal."), std::string::npos) << errors;
    EXPECT_EQ(errors.find("after"), std::string::npos) << errors;
    EXPECT_EQ(shown.find("HELLO"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
}

TEST_F(PreprocDrive, FreeFormatSourcesAreRefusedWithTheirLineAndNoOutput) {
    struct Case {
        std::string source;
        int line;
    } cases[] = {
        {"IDENTIFICATION DIVISION.\nPROGRAM-ID. A.\n", 1},
        {"      * fixed so far\n    display 'x'.\n", 2},
        {"       >>SOURCE FORMAT IS FREE\nidentification division.\n", 1},
        {"      $SET SOURCEFORMAT\"FREE\"\n", 1},
        {"000100 identification division.\n      *>>source free in a comment\n", 0},
    };
    for (const auto& c : cases) {
        WriteFile(Path("a.cbl"), c.source);
        std::filesystem::remove(Path("out"));
        if (c.line == 0) {
            EXPECT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 0) << c.source << Err();
            continue;
        }
        EXPECT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 2) << c.source;
        EXPECT_EQ(Err(), "opp-drive: " + Path("a.cbl") + ":" + std::to_string(c.line) +
                             ": free-format source; opp-drive reads fixed format only (indicator in column 7, code "
                             "in columns 8 to 72)\n")
            << c.source;
        EXPECT_FALSE(std::filesystem::exists(Path("out"))) << c.source;
    }
}

}  // namespace
