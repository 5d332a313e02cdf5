// NUMVAL and numeric moves, compared with what GnuCOBOL prints for the same table.
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// The oracle prints a line for each entry of the three tables, in this order, and the tests find
// their rows by adding up the table sizes. With 27 texts, 6 integers and 7 doubles the rows start
// at 0, 27 and 33. The texts are pasted into COBOL literals, so they must hold no double quote and
// fit PIC X(40).
const std::vector<std::string> kTexts = {
    " 42 ", "-7", "3.9", "-3.9", "3-", "5+", " - 4", "4 CR", ".5", "5.", "+  5", "   -  12.50  ", "2147483647",
    "-2147483648", "", "abc", "1,5", "1 2", "--5", "1e3", "1.2.3", "-", ".", "7 DB", "0.05", "- 3 CR", "12 +  "};
const std::vector<std::int64_t> kBinaries = {0, 7, -1, 505, 2147483648LL, -2147483648LL};
// Kept as text so that the same digits go into the COBOL source and into std::stod.
const std::vector<std::string> kDoubles = {"1234.5", "-3.5", "1234567.5", "999999.75", "1000000", "0.25", "0"};

// Works on a text of blanks too: the first erase empties it, and npos + 1 wraps to 0, so the
// second erases nothing.
std::string trim(std::string s) {
  s.erase(0, s.find_first_not_of(' '));
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// Builds, compiles and runs the oracle program; one output line per table row.
class CobolOracle : public ::testing::Test {
 protected:
  // Runs once for the whole fixture, so the program is compiled a single time. It reports nothing
  // itself: an early return leaves dir_ or lines_ empty, and SetUp turns that into a skip or a
  // failure.
  static void SetUpTestSuite() {
    if (std::system("command -v cobc > /dev/null 2>&1") != 0) return;
    char tmpl[] = "/tmp/cobrt-numval-XXXXXX";
    if (!::mkdtemp(tmpl)) return;
    dir_ = tmpl;
    std::ostringstream src;
    src << "IDENTIFICATION DIVISION.\nPROGRAM-ID. oracle.\nDATA DIVISION.\nWORKING-STORAGE SECTION.\n"
           "01 T PIC X(40).\n01 R-ED PIC -(18)9.9(9).\n01 R-BIN PIC S9(9) COMP-5.\n01 B PIC S9(18) COMP-5.\n"
           "01 E-ED PIC -(10)9.\n01 E-9 PIC 9(9).\n01 D COMP-2.\n01 D-A PIC 9(6)V99.\n01 D-B PIC 9(18).\n"
           "PROCEDURE DIVISION.\n";
    for (const std::string& t : kTexts) {
      // An empty text is written as MOVE SPACES, which leaves T all blanks.
      src << (t.empty() ? std::string("    MOVE SPACES TO T\n") : "    MOVE \"" + t + "\" TO T\n")
          << "    MOVE FUNCTION NUMVAL(T) TO R-ED\n    MOVE FUNCTION NUMVAL(T) TO R-BIN\n"
          << "    DISPLAY R-ED \"|\" R-BIN\n";
    }
    // The edited integer is trimmed in COBOL already, so its test compares it directly; the NUMVAL
    // rows are trimmed in C++.
    for (std::int64_t b : kBinaries)
      src << "    MOVE " << b << " TO B\n    MOVE B TO E-ED\n    MOVE B TO E-9\n"
          << "    DISPLAY FUNCTION TRIM(E-ED) \"|\" E-9\n";
    for (const std::string& d : kDoubles)
      src << "    MOVE " << d << " TO D\n    MOVE D TO D-A\n    MOVE D TO D-B\n    DISPLAY D-A \"|\" D-B\n";
    src << "    STOP RUN.\n";
    std::ofstream(dir_ + "/oracle.cob") << src.str();
    // -fnotrunc lets the binary fields hold more than their picture says: 2147483647 has ten
    // digits and R-BIN is declared with nine. Compiler messages go to the log so they cannot be
    // counted as rows, and && keeps the program from running after a failed compile.
    std::string cmd = "cd " + dir_ + " && cobc -x -free -fnotrunc oracle.cob -o oracle > cobc.log 2>&1 && ./oracle";
    FILE* out = ::popen(cmd.c_str(), "r");
    if (!out) return;
    char line[256];
    while (std::fgets(line, sizeof line, out)) {
      std::string l(line);
      if (!l.empty() && l.back() == '\n') l.pop_back();
      lines_.push_back(l);
    }
    ::pclose(out);
  }
  static void TearDownTestSuite() {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  void SetUp() override {
    // No directory means a skip. A directory with the wrong number of lines means that the compile
    // or the run went wrong, which is a failure.
    if (dir_.empty()) GTEST_SKIP() << "cobc (GnuCOBOL) is not installed";
    ASSERT_EQ(lines_.size(), kTexts.size() + kBinaries.size() + kDoubles.size()) << "the oracle program failed";
  }
  // Splits at the first bar; the part before it is the first field the program displayed.
  static std::pair<std::string, std::string> row(std::size_t i) {
    const std::string& l = lines_[i];
    auto bar = l.find('|');
    return {l.substr(0, bar), l.substr(bar + 1)};
  }
  static inline std::string dir_;
  static inline std::vector<std::string> lines_;
};

TEST_F(CobolOracle, NumvalMatchesFunctionNumval) {
  for (std::size_t i = 0; i < kTexts.size(); ++i) {
    const std::string& text = kTexts[i];
    auto [edited, binary] = row(i);
    double cobol_value = std::stod(trim(edited));
    long cobol_int = std::stol(binary);
    std::optional<double> ours = cobrt::numval(text);
    // A text that numval rejects is still compared when GnuCOBOL answers zero, since a rejected
    // text counts as 0 on our side.
    if (!ours && cobol_value != 0.0) continue;  // GnuCOBOL's answers to invalid texts are not compared
    // The tolerance matches the nine decimals of the edited field R-ED.
    EXPECT_NEAR(ours.value_or(0.0), cobol_value, 1e-9) << '"' << text << '"';
    EXPECT_EQ(cobrt::numval_int32(text), cobol_int) << '"' << text << '"';
  }
}

TEST_F(CobolOracle, IntegersMatchNumericEditingAndPic9) {
  for (std::size_t i = 0; i < kBinaries.size(); ++i) {
    auto [edited, pic9] = row(kTexts.size() + i);
    EXPECT_EQ(cobrt::edited_integer(kBinaries[i]), edited) << kBinaries[i];
    EXPECT_EQ(cobrt::pic9(kBinaries[i], 9), pic9) << kBinaries[i];
  }
}

TEST_F(CobolOracle, DoublesMatchPic9V9) {
  for (std::size_t i = 0; i < kDoubles.size(); ++i) {
    auto [six_two, eighteen] = row(kTexts.size() + kBinaries.size() + i);
    double d = std::stod(kDoubles[i]);
    EXPECT_EQ(cobrt::pic9v9(d, 6, 2), six_two) << kDoubles[i];
    EXPECT_EQ(cobrt::pic9v9(d, 18, 0), eighteen) << kDoubles[i];
  }
}

TEST(Numbers, ValidityRules) {
  for (const char* bad :
       {"", "abc", "1,5", "1 2", "--5", "1e3", "1.2.3", "-", ".", "+5-", "5 CR-", "5 C", "- 5 DB", "12-3"}) {
    // Tests whether there is a value, not whether it is zero. numval_int32 cannot make that
    // difference: it gives 0 for an invalid text.
    EXPECT_FALSE(cobrt::numval(bad)) << '"' << bad << '"';
    EXPECT_EQ(cobrt::numval_int32(bad), 0) << '"' << bad << '"';
  }
  EXPECT_EQ(cobrt::numval(std::string_view("12\0garbage", 10)), 12.0);  // ends at the NUL
  // Values outside the 32-bit range stop at its ends. Inside it the fraction is cut towards zero,
  // so -0.9 gives 0.
  EXPECT_EQ(cobrt::numval_int32("99999999999"), 2147483647);
  EXPECT_EQ(cobrt::numval_int32("-99999999999.9"), -2147483647 - 1);
  EXPECT_EQ(cobrt::numval_int32("-0.9"), 0);
  EXPECT_EQ(*cobrt::numval("0.1"), 0.1);  // the nearest double, as the compiler reads the literal
  EXPECT_EQ(*cobrt::numval("123456789012345678901234567890.5"), 123456789012345678901234567890.5);
  // A number too large for a double gives the largest finite one and not infinity; one too small,
  // as on the next line, gives 0 but still counts as valid.
  EXPECT_EQ(*cobrt::numval("1" + std::string(400, '0')), std::numeric_limits<double>::max());
  EXPECT_EQ(*cobrt::numval("." + std::string(400, '0') + "1"), 0.0);
  // The sign is dropped and the low 18 of the 19 digits are kept, so the leading 9 is lost. The
  // lowest 64-bit value is the hard case because its magnitude does not fit the signed type.
  EXPECT_EQ(cobrt::pic9(-9223372036854775807LL - 1, 18), "223372036854775808");
}

// A double moves as the shortest decimal that reads back as it, cut (not rounded) to the picture.
TEST(Numbers, Pic9V9TruncatesTheShortestDecimal) {
  // m is the number of integer digits and k of decimals. 123456789.987 with 6 and 2 keeps the low
  // integer digits 456789 and the decimals 98. The double nearest to 2.675 is slightly below it,
  // but its shortest decimal is 2.675, which is cut to 267. The sign is not kept, and with no
  // digits at all the result is empty.
  const struct {
    double d;
    int m, k;
    const char* digits;
  } cases[] = {
      {0.3, 6, 2, "00000030"},        {0.1 + 0.2, 6, 2, "00000030"}, {2.675, 1, 2, "267"},
      {-3.99, 6, 2, "00000399"},      {-0.001, 6, 2, "00000000"},    {123456789.987, 6, 2, "45678998"},
      {1e300, 6, 2, "00000000"},      {5e-324, 2, 16, "000000000000000000"},
      {1e21, 18, 0, "000000000000000000"}, {0.07, 0, 2, "07"},     {9.99, 0, 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cobrt::pic9v9(c.d, c.m, c.k), c.digits) << c.d << " " << c.m << "," << c.k;
}

}  // namespace
