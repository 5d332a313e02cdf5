// opp-drive as a child process: arguments, files and source records.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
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

// The line of plain cobc's first message about `source`, as "file:line".
std::string CobcPlace(const std::string& folder, const std::string& source) {
    RunCommand("cd '" + folder + "' && cobc -std=mf -fsyntax-only '" + source + "' >cobc.txt 2>&1");
    const std::string said = ReadFile(folder + "/cobc.txt");
    auto at = said.find(source + ":");
    while (at != std::string::npos && !std::isdigit(static_cast<unsigned char>(said[at + source.size() + 1])))
        at = said.find(source + ":", at + 1);
    if (at == std::string::npos) return said;
    const auto end = said.find(':', at + source.size() + 1);
    return said.substr(at, end - at);
}

// Before, cobc met the open sentence at the first generated section and named
// the preprocessed file's line.
TEST_F(PreprocDrive, AProgramWithoutItsFinalPeriodIsRefusedWhereCobcRefusesIt) {
    const std::string head =
        "       identification division.\n       program-id. a.\n       data division.\n"
        "       working-storage section.\n       01 n pic 9 value 1.\n       screen section.\n"
        "       01 s.\n           05 value 'A' line 1 col 1.\n       procedure division.\n"
        "       main-para.\n           display s.\n";
    struct Case {
        std::string tail, message;
    } cases[] = {
        {"           display s\n", "syntax error, unexpected end of file"},
        // A last line of blanks without its line end is no line to cobc.
        {"           display s\n        ", "syntax error, unexpected end of file"},
        {"       last-para.\n           if n = 1\n              accept s\n", "syntax error, unexpected end of file"},
        {"           if n = 1 display s\n       end program a.\n", "syntax error, unexpected END PROGRAM"},
    };
    for (const auto& c : cases) {
        WriteFile(Path("a.cbl"), head + c.tail);
        EXPECT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 1) << c.tail;
        EXPECT_EQ(Err(), CobcPlace(folder_.string(), Path("a.cbl")) + ": " + c.message + "\nopp-drive: " + Path("out") +
                             " not written\n")
            << c.tail;
    }
    // With its period, the same program is served.
    WriteFile(Path("a.cbl"), head + "           display s.\n");
    EXPECT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 0) << Err();
}

// The parts of a line cut around a screen statement keep its number in
// cobc's messages; the name of a screen group with no storage (buttons only)
// used as data is named, not left to cobc.
TEST_F(PreprocDrive, ALineCutAroundAScreenStatementKeepsItsNumber) {
    const std::string head =
        "       identification division.\n       program-id. a.\n       data division.\n"
        "       working-storage section.\n       01 n pic 9 value 1.\n       screen section.\n"
        "       01 s.\n           05 grp.\n               10 fld pic 9 using n line 1 col 1.\n"
        "           05 keys.\n               10 button 'OK' line 2 col 1.\n       procedure division.\n";
    WriteFile(Path("a.cbl"), head +
                                 "           move 1 to n display s\n"
                                 "           if fld = 1 display s move no-such to n end-if.\n"
                                 "           stop run.\n");
    ASSERT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 0) << Err();
    EXPECT_NE(ombrel::cobc::CompileShimmed(folder_.string(), "prog", ReadFile(Path("out")), "-x"), 0);
    const std::string said = ReadFile(Path("prog.cobc.txt"));
    EXPECT_NE(said.find(Path("a.cbl") + ":14: error: 'no-such' is not defined"), std::string::npos) << said;

    WriteFile(Path("a.cbl"), head + "           display s.\n           if keys = spaces display s end-if.\n");
    EXPECT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 1);
    EXPECT_EQ(Err(), Path("a.cbl") + ":14: keys is not served: a screen item with no field used as data\nopp-drive: " +
                         Path("out") + " not written\n");
}

// Before, cobc named the line of the preprocessed file that holds the COPY.
TEST_F(PreprocDrive, AMissingCopybookIsNamedAtItsCopyStatement) {
    const std::string source =
        "       identification division.\n       program-id. a.\n       data division.\n"
        "       working-storage section.\n       01 n pic 9.\n      * copy \"commented.cpy\".\n"
        "           copy\n               \"nosuch.cpy\".\n       01 m pic x value 'copy x'.\n"
        "       copy \"there\".\n       procedure division.\n           display 'x' at 0101.\n";
    WriteFile(Path("a.cbl"), source);
    fs::create_directories(folder_ / "books");
    WriteFile(Path("books/there.cpy"), "       01 t pic x.\n");
    WriteFile(Path("books/nosuch.cpy"), "       01 u pic x.\n");
    ASSERT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 0) << Err();
    EXPECT_EQ(Err(), Path("a.cbl") + ":8: warning: nosuch.cpy: No such file or directory\n" + Path("a.cbl") +
                         ":10: warning: there: No such file or directory\n");
    fs::remove(Path("books/there.cpy"));
    EXPECT_EQ(CobcPlace(folder_.string(), Path("a.cbl")), Path("a.cbl") + ":8");
    WriteFile(Path("books/there.cpy"), "       01 t pic x.\n");
    ASSERT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out") + " -I " + Path("books")), 0) << Err();
    EXPECT_EQ(Err(), "");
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

namespace {

// The first "file:line" of cobc's messages about `path` in `said`, or "".
std::string FirstPlace(const std::string& said, const std::string& path) {
    for (auto at = said.find(path + ":"); at != std::string::npos; at = said.find(path + ":", at + 1)) {
        const std::size_t digits = at + path.size() + 1;
        if (digits < said.size() && std::isdigit(static_cast<unsigned char>(said[digits])))
            return said.substr(at, said.find(':', digits) - at);
    }
    return "";
}

}  // namespace

// Every screen clause, SPECIAL-NAMES clause and statement form that plain
// cobc compiles preprocesses, shims and compiles without a word from cobc, or
// opp-drive names the line and why; where cobc fails on what the program
// says, it names the source line plain cobc names.
TEST_F(PreprocDrive, WhatCobcCompilesIsServedOrNamedAtItsLine) {
    // Lines 1-12; the screen section's entries start at line 13.
    auto program = [](const std::string& special, const std::string& screen, const std::string& procedure) {
        return "       identification division.\n       program-id. a.\n       environment division.\n"
               "       configuration section.\n       special-names.\n" +
               (special.empty() ? std::string("      * none\n") : special + "\n") +
               "       data division.\n       working-storage section.\n       01 n pic s9(3) value -12.\n"
               "       01 t pic x(10).\n       01 cur-pos pic 9(4).\n"
               "       screen section.\n" +
               screen + "       procedure division.\n" + procedure + "           stop run.\n";
    };
    struct Case {
        std::string special, screen, procedure;
        int status;          // opp-drive's
        std::string said;    // opp-drive's messages; {L} is the source
        // What cobc says: of the output (kClean, kSamePlace as plain cobc)
        // or of the source (kRefused: takes it; kFails: refuses it).
        enum { kClean, kSamePlace, kRefused, kFails } then;
    } cases[] = {
        {"", "       01 s foreground-color is 7 background-colour is 1.\n"
             "           05 line 1 col 1 value 'A' foreground-color 2\n"
             "              background-color is 4.\n",
         "           display s.\n", 0, "", Case::kClean},
        {"", "       01 s.\n           05 line 1 col 1 pic zz9 using n blank when zero.\n"
             "           05 line 2 col 1 pic s999 from n sign leading separate.\n"
             "           05 line 3 col 1 pic s999 to n sign is trailing.\n",
         "           display s accept s.\n", 0, "", Case::kClean},
        {"", "       01 s.\n           05 line 1 col 1 pic x(10) using t full auto\n"
             "              justified prompt character is '*' bell beep.\n",
         "           display s accept s.\n", 0,
         "{L}:15: PROMPT is not served: the clause is ignored\n",
         Case::kClean},
        {"", "       78 k-esc value 2005.\n       01 s.\n           05 line 1 col 1 value 'A'.\n",
         "           display s\n           if n = k-esc display s end-if.\n", 0, "", Case::kClean},
        {"", "       01 s1.\n           05 hdr.\n              10 line 1 col 1 value 'H'.\n"
             "       01 s2.\n           05 hdr.\n              10 line 1 col 1 value 'I'.\n",
         "           display s1 display hdr of s2 display hdr in s1.\n", 0, "", Case::kClean},
        {"           cursor is cur-pos.", "       01 s.\n           05 line 1 col 1 value 'A'.\n",
         "           display s.\n", 0, "", Case::kClean},
        {"           syserr is prt.", "       01 s.\n           05 line 1 col 1 value 'A'.\n",
         "           display s display 'p' upon printer display 'q' upon prt\n"
         "           display 'e' upon syserr display 'o' upon sysout.\n",
         0, "", Case::kClean},
        {"", "       01 s.\n           05 line 1 col 1 value 'A'.\n", "           accept t.\n", 1,
         "{L}:16: ACCEPT with no AT, LINE or COL reads a console; a served program has none\n"
         "{L}:16: add AT LLCC, or LINE and COL, or ACCEPT a screen instead\n", Case::kRefused},
        // A routine that would open the run time's terminal, refused at its
        // line. Before, the build took it and the served program died there.
        {"", "       01 s.\n           05 line 1 col 1 value 'A'.\n",
         "           display s\n           call \"CBL_GET_SCR_SIZE\" using t t.\n", 1,
         "{L}:17: CALL \"CBL_GET_SCR_SIZE\" opens a terminal; a served program has none\n"
         "{L}:17: ACCEPT FROM LINES and FROM COLUMNS give the served screen's 25 and 80\n", Case::kRefused},
        // Before, a reference-modified item was "Unknown screen name used".
        {"", "       01 s.\n           05 line 1 col 1 value 'A'.\n", "           display s\n           accept t(2:3).\n",
         1, "{L}:17: ACCEPT with no AT, LINE or COL reads a console; a served program has none\n"
         "{L}:17: add AT LLCC, or LINE and COL, or ACCEPT a screen instead\n", Case::kRefused},
        // Before, the words after a screen's name went with its statement.
        {"", "       01 s.\n           05 line 1 col 1 value 'A'.\n",
         "           display s\n           moove 0 to n\n           accept s upon crt\n", 1,
         "{L}:17: 'moove' follows the screen: no part of its DISPLAY\n", Case::kFails},
        // A missing copy book: its warning, and nothing about what follows.
        {"", "       copy \"nosuch.cpy\".\n       01 s.\n           05 line 1 col 1 value 'A'.\n",
         "           display s.\n", 0, "{L}:13: warning: nosuch.cpy: No such file or directory\n", Case::kFails},
        // Before, refused: "Incorrectly quoted string", and "'s2' follows the screen".
        {"", "       01 s.\n           05 line 1 col 1 value 4.\n           05 value zero.\n"
             "       01 s2.\n           05 line 2 col 1 value is all '-'.\n",
         "           display s s2 upon crt\n           accept t at 0301\n"
         "           accept n at 0401 with update\n           exit program.\n",
         0, "", Case::kClean},
        {"", "       01 s.\n           05 line 1 col 1 value -5.\n", "           display s.\n", 1,
         "{L}:14: VALUE -5 is not served: a number with a sign or a decimal point; quote it\n", Case::kFails},
        // What cobc refuses where the rewrite used to take it away: a CRT
        // STATUS that is not 4 characters long, a lone ERASE. Before, both
        // built without a word.
        {"           crt status is t.", "       01 s.\n           05 line 1 col 1 value 'A'.\n",
         "           display s.\n", 0, "", Case::kSamePlace},
        {"", "       01 s.\n           05 line 1 col 1 value 'A'.\n",
         "           display s\n           display space erase.\n", 0, "", Case::kSamePlace},
        {"", "       01 s.\n           05 line 1 col 1 value 'A' erase.\n", "           display s.\n", 1,
         "{L}:14: syntax error, unexpected ., expecting LINE or SCREEN\n", Case::kFails},
        // A DISPLAY in an ACCEPT's branch placed elsewhere, which cobc's
        // build takes as the ACCEPT's place: refused at the DISPLAY's line
        // with what to write instead; at the ACCEPT's place it is served.
        {"", "       01 s.\n           05 line 1 col 1 pic x using t.\n",
         "           accept t at 0301 on exception\n               display 'bad key' at 2401\n"
         "           end-accept.\n",
         1,
         "{L}:17: cobc places the ACCEPT around this branch here, not where the ACCEPT says\n"
         "{L}:17: place it where the ACCEPT is, or DISPLAY its text after END-ACCEPT\n",
         Case::kRefused},
        {"", "       01 s.\n           05 line 1 col 1 pic x using t.\n",
         "           accept t at 0301 on exception\n               display 'bad key' at line 3 col 1\n"
         "           end-accept\n           accept s on exception display 'k' at 0101 end-display\n"
         "           not on exception display 'n' at 0101 end-accept.\n",
         0, "", Case::kClean},
        // Before, cobc's warning named the line of the file it was given.
        {"       @OPTIONS MAIN", "       01 s.\n           05 line 1 col 1 value 'A'.\n", "           display s.\n", 0,
         "{L}:6: ignoring unknown directive: '@OPTIONS'\n", Case::kClean},
        // cobc reads on past a positioned DISPLAY without its period, and
        // past STOP RUN: its messages name the line of the word they are about.
        {"", "       01 s.\n           05 line 1 col 1 value 'A'.\n",
         "       main-para.\n           display t at line 22 col 5\n           moove 0 to n\n"
         "           display s\n           stop run\n       next-para.\n           display s.\n",
         0, "", Case::kSamePlace},
    };
    for (const Case& c : cases) {
        const std::string source = program(c.special, c.screen, c.procedure);
        WriteFile(Path("a.cbl"), source);
        const bool cobcTakes = RunCommand("cd '" + folder_.string() + "' && cobc -std=mf -fsyntax-only a.cbl "
                                          ">plain.txt 2>&1") == 0;
        const std::string plain = ReadFile(Path("plain.txt"));
        EXPECT_EQ(cobcTakes, c.then == Case::kClean || c.then == Case::kRefused) << source << plain;
        std::string said = c.said;
        for (auto at = said.find("{L}"); at != std::string::npos; at = said.find("{L}")) said.replace(at, 3, Path("a.cbl"));
        if (c.status == 1) said += "opp-drive: " + Path("out") + " not written\n";
        EXPECT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), c.status) << source;
        EXPECT_EQ(Err(), said) << source;
        if (c.status != 0) continue;
        const int compiled = ombrel::cobc::CompileShimmed(folder_.string(), "prog", ReadFile(Path("out")), "-x");
        const std::string cobc = ReadFile(Path("prog.cobc.txt"));
        if (c.then == Case::kClean) {
            EXPECT_EQ(compiled, 0) << source << cobc;
            EXPECT_EQ(cobc, "") << source;
        } else if (c.then == Case::kSamePlace) {
            EXPECT_NE(compiled, 0) << source;
            EXPECT_EQ(FirstPlace(cobc, Path("a.cbl")), FirstPlace(plain, "a.cbl").replace(0, 5, Path("a.cbl")))
                << source << cobc << plain;
            // In cobc's own words.
            const std::string first = plain.substr(0, plain.find('\n'));
            EXPECT_NE(cobc.find(first.substr(first.find(": ") + 2)), std::string::npos) << source << cobc << plain;
        }
    }
}

namespace {

// A CRT STATUS group of three one-byte keys, as some dialects declare it,
// built as the README builds a program: cobc refuses it in its own words at
// the source's SPECIAL-NAMES line, never at a line of the preprocessed file.
TEST_F(PreprocDrive, AThreeByteCrtStatusGroupIsRefusedByCobcAtItsSourceLine) {
    WriteFile(Path("a.cbl"),
              "       identification division.\n       program-id. a.\n       environment division.\n"
              "       configuration section.\n       special-names.\n           crt status is ws-crt-status.\n"
              "       data division.\n       working-storage section.\n       01 ws-crt-status.\n"
              "          05 ws-key1 pic x.\n          05 ws-key2 pic x.\n          05 ws-key3 pic x.\n"
              "       01 t pic x(3).\n       screen section.\n       01 s.\n"
              "           05 line 2 col 1 pic x(3) using t.\n       procedure division.\n"
              "           accept s.\n           stop run.\n");
    ASSERT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 0) << Err();
    EXPECT_NE(ombrel::cobc::CompileShimmed(folder_.string(), "prog", ReadFile(Path("out")), "-x -debug"), 0);
    const std::string said = ReadFile(Path("prog.cobc.txt"));
    EXPECT_EQ(said.substr(0, said.find('\n')),
              Path("a.cbl") + ":6: error: 'ws-crt-status' CRT STATUS must be 4 characters long")
        << said;
    EXPECT_EQ(said.find(Path("out")), std::string::npos) << said;
}

// Before, a program built without the bridge called a null entry at start
// and died of SIGSEGV.
TEST_F(PreprocDrive, AProgramBuiltWithoutTheBridgeSaysSoAtStart) {
    WriteFile(Path("a.cbl"),
              "       identification division.\n       program-id. prog.\n       data division.\n"
              "       working-storage section.\n       screen section.\n       01 s.\n"
              "           05 value 'A' line 1 col 1.\n       procedure division.\n           display s.\n"
              "           stop run.\n");
    ASSERT_EQ(Run("adis " + Path("a.cbl") + " " + Path("out")), 0) << Err();
    ASSERT_EQ(ombrel::cobc::CompileShimmed(folder_.string(), "prog", ReadFile(Path("out")), "-x"), 0)
        << ReadFile(Path("prog.cobc.txt"));
    EXPECT_EQ(RunCommand("cd '" + folder_.string() + "' && env -u COB_LIBRARY_PATH ./prog </dev/null >run.txt "
                         "2>run-err.txt"),
              1);
    EXPECT_EQ(ReadFile(Path("run-err.txt")),
              "CobGuiGetWindow of libadis_bridge.so not found: link the program with -Wl,--no-as-needed "
              "-ladis_bridge -lcobol_app_api and a run path to both\n");
}

}  // namespace
