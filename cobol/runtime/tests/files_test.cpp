// File routines and the line-drawing character set.
#include <cobrt/cbl.h>
#include <cobrt/cobrt.hpp>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace {

class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/cobrt-files-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // The temporary stream closes at the end of this statement, so the ten bytes are in the file
    // before a test opens it.
    std::ofstream(dir_ + "/data.owd", std::ios::binary) << "0123456789";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

TEST_F(Files, CheckFileExistGivesSizeAndLocalTime) {
  const std::string path = dir_ + "/data.owd";
  // The first entry is the access time, the second the modification time. 250000000 nanoseconds
  // are 25 hundredths, the value expected below.
  struct timespec times[2] = {{0, 0}, {1078873507, 250000000}};  // a fixed modification time
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  cobrt::FileDetails d;
  // As a COBOL field: backslashes, trailing blanks.
  std::string field = path;
  // The routine has to turn the backslashes back and drop the blanks before the path names the
  // file.
  std::replace(field.begin(), field.end(), '/', '\\');
  field += "     ";
  ASSERT_EQ(cobrt::check_file_exist(field, d), 0);
  std::time_t t = 1078873507;
  // The expected fields come from the same local time zone as the routine's, so the test does not
  // depend on the machine's zone. tm counts years from 1900 and months from 0.
  std::tm tm{};
  ::localtime_r(&t, &tm);
  EXPECT_EQ(d.size, 10u);
  EXPECT_EQ(d.year, tm.tm_year + 1900);
  EXPECT_EQ(d.month, tm.tm_mon + 1);
  EXPECT_EQ(d.day, tm.tm_mday);
  EXPECT_EQ(d.hours, tm.tm_hour);
  EXPECT_EQ(d.minutes, tm.tm_min);
  EXPECT_EQ(d.seconds, tm.tm_sec);
  EXPECT_EQ(d.hundredths, 25);
  EXPECT_EQ(cobrt::check_file_exist(dir_ + "/missing", d), ENOENT);
}

TEST_F(Files, OpenSizeReadClose) {
  std::uint32_t h = 0;
  std::string field = dir_ + "/data.owd";
  field += std::string_view("\0junk", 5);  // a COBOL field: the path ends at its NUL
  ASSERT_EQ(cobrt::open_file(field, h), 0);
  std::uint64_t size = 0;
  EXPECT_EQ(cobrt::file_size(h, size), 0);
  EXPECT_EQ(size, 10u);
  char buf[8] = {};
  // The arguments are offset, count, buffer and buffer size: four bytes from offset 2 are "2345".
  EXPECT_EQ(cobrt::read_file(h, 2, 4, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf, 4), "2345");
  // The file does hold ten bytes, but the buffer has room for eight, so the call is refused.
  EXPECT_EQ(cobrt::read_file(h, 0, 10, buf, sizeof buf), EINVAL);  // never past the buffer
  // Two bytes are left from offset 8. A read that cannot be met in full gives ENODATA and not a
  // short count.
  EXPECT_EQ(cobrt::read_file(h, 8, 4, buf, sizeof buf), ENODATA);
  EXPECT_EQ(cobrt::close_file(h), 0);
  // Closing ends the handle's use: a second close and a read through it both answer EBADF.
  EXPECT_EQ(cobrt::close_file(h), EBADF);
  EXPECT_EQ(cobrt::read_file(h, 0, 1, buf, sizeof buf), EBADF);
  EXPECT_EQ(cobrt::open_file(dir_ + "/missing", h), ENOENT);
  EXPECT_EQ(cobrt::open_file(dir_, h), EISDIR);
}

// Line drawing, against Python's cp437 codec and the Unicode names of its characters.
TEST(LineDraw, MatchesCodePage437) {
  // One result byte comes first, then 256 characters indexed by shape code, so a shape is at
  // table[1 + shape]. The extra last byte is a guard that shows a write past byte 257.
  std::uint8_t table[258];
  table[257] = 0x5A;
  std::uint8_t function = 0;
  ASSERT_EQ(CBL_GET_SCR_LINE_DRAW(&function, table), 0);
  EXPECT_EQ(table[0], 0);
  EXPECT_EQ(table[257], 0x5A);  // 257 bytes, no more
  function = 1;
  // A function code of 1 is refused with 2. The checks below read the same table, so they also
  // show that this call left it intact.
  EXPECT_EQ(CBL_GET_SCR_LINE_DRAW(&function, table), 2);

  // The 19 shapes the screen engine maps to box characters.
  const std::pair<int, char16_t> engine[] = {
      {0xA8, u'\u2563'}, {0xA0, u'\u2551'}, {0x28, u'\u2557'}, {0x88, u'\u255D'}, {0x82, u'\u255A'},
      {0x22, u'\u2554'}, {0x0A, u'\u2550'}, {0xAA, u'\u256C'}, {0x05, u'\u2500'}, {0x50, u'\u2502'},
      {0x54, u'\u2524'}, {0x14, u'\u2510'}, {0x41, u'\u2514'}, {0x45, u'\u2534'}, {0x15, u'\u252C'},
      {0x51, u'\u251C'}, {0x55, u'\u253C'}, {0x44, u'\u2518'}, {0x11, u'\u250C'}};
  // CP437 bytes of those characters.
  const std::pair<char16_t, int> cp437[] = {
      {u'\u2563', 0xB9}, {u'\u2551', 0xBA}, {u'\u2557', 0xBB}, {u'\u255D', 0xBC}, {u'\u255A', 0xC8},
      {u'\u2554', 0xC9}, {u'\u2550', 0xCD}, {u'\u256C', 0xCE}, {u'\u2500', 0xC4}, {u'\u2502', 0xB3},
      {u'\u2524', 0xB4}, {u'\u2510', 0xBF}, {u'\u2514', 0xC0}, {u'\u2534', 0xC1}, {u'\u252C', 0xC2},
      {u'\u251C', 0xC3}, {u'\u253C', 0xC5}, {u'\u2518', 0xD9}, {u'\u250C', 0xDA}};
  // Joins the two lists on the character. Shape 0x28 is U+2557, whose byte is 0xBB, so table[0x29]
  // must be 0xBB.
  for (auto [shape, ch] : engine)
    for (auto [c, byte] : cp437)
      if (c == ch) {
        EXPECT_EQ(table[1 + shape], byte) << std::hex << shape;
      }

  // The system's interpreter starts fastest; any other on the path will do.
  const std::string python = ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
  // Without Python the test is skipped from here on; the 19 shapes above have been checked by
  // then.
  if (std::system((python + " -c '' > /dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "python3 is not installed";
  // Expected table from the codec: for each CP437 byte, its character's name gives the shape.
  const char* script =
      " -c \"\n"
      "import unicodedata\n"
      "t = [0x20] * 256\n"
      "for b in range(256):\n"
      "  n = unicodedata.name(bytes([b]).decode('cp437'), '')\n"
      "  if not n.startswith('BOX DRAWINGS '): continue\n"
      "  w = n[13:].split()\n"
      "  dirs = {'RIGHT': 0, 'LEFT': 2, 'DOWN': 4, 'UP': 6}\n"
      "  groups = {'HORIZONTAL': ['RIGHT', 'LEFT'], 'VERTICAL': ['DOWN', 'UP']}\n"
      "  code, weight, pending = 0, None, []\n"
      "  def put(ds, wt):\n"
      "    global code\n"
      "    for d in ds: code |= wt << dirs[d]\n"
      "  for x in w:\n"
      "    if x in ('LIGHT', 'SINGLE'): wt = 1\n"
      "    elif x == 'DOUBLE': wt = 2\n"
      "    elif x == 'AND': continue\n"
      "    else:\n"
      "      pending += groups.get(x, [x]); continue\n"
      "    if weight is None and not pending: weight = wt; continue\n"
      "    put(pending, wt); pending = []\n"
      "  put(pending, weight or 1)\n"
      "  t[code] = b\n"
      "print(' '.join(map(str, t)))\n"
      "\"";
  // A shape code has two bits per direction, 1 for a single and 2 for a double line: right at bit
  // 0, left at 2, down at 4, up at 6. "LIGHT DOWN AND LEFT" has its weight in front, which applies
  // to both: 1 << 4 | 1 << 2 = 0x14. "DOWN SINGLE AND LEFT DOUBLE" gives a weight after each
  // direction: 1 << 4 | 2 << 2 = 0x18. Codes without a character stay 0x20. The script is inside
  // double quotes for the shell, so it uses single quotes itself.
  FILE* p = ::popen((python + script).c_str(), "r");
  ASSERT_NE(p, nullptr);
  int expected[256], n = 0;
  while (n < 256 && std::fscanf(p, "%d", &expected[n]) == 1) ++n;
  ::pclose(p);
  // A script that failed prints fewer numbers; stopping here keeps the loop below from reading
  // unset elements.
  ASSERT_EQ(n, 256);
  for (int c = 0; c < 256; ++c) EXPECT_EQ(table[1 + c], expected[c]) << "shape " << std::hex << c;
}

}  // namespace
