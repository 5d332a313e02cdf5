// The compiler's side of the exports, with raw buffers. Each test loads its
// own copy of the library, so the process-wide state starts fresh.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using Entry = int32_t (*)(uint8_t*, char*, uint8_t*, uint8_t*);

// Longer text is cut to 80 as well, so copying 80 bytes from the result stays within it.
std::string Padded(const std::string& text) {
    std::string record = text;
    record.resize(80, ' ');
    return record;
}

// The asterisk lands in column 7, so to the compiler this record is a comment.
const std::string kErrorRecord =
    Padded("      *A serious exception occurred in the Ombrels Preprocessor");

// The fixture plays the compiler: its members are the four arguments of an entry, and they keep
// their values between calls because the exchange depends on what the last answer left in them.
class PreprocProtocol : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep test processes running side by side out of each
        // other's folders.
        folder_ = fs::temp_directory_path() / ("opp-protocol-" + std::to_string(getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder_);
        const fs::path copy = folder_ / "libcobol_preproc.so";
        fs::copy_file(OPP_LIBRARY, copy, fs::copy_options::overwrite_existing);
        // The loader hands back the same image for a file that is already loaded, so fresh state
        // needs a separate file. RTLD_NOW makes an unresolved function fail here and not in the
        // middle of a test.
        library_ = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        gui_ = reinterpret_cast<Entry>(dlsym(library_, "cobol_preproc0linkgui"));
        adis_ = reinterpret_cast<Entry>(dlsym(library_, "cobol_preproc0linkadis"));
        main_ = reinterpret_cast<Entry>(dlsym(library_, "cobol_preproc0link"));
        ASSERT_TRUE(gui_ && adis_ && main_);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there may be no handle to close.
        if (library_) dlclose(library_);
        fs::remove_all(folder_);
    }

    // One call with `text` as the record (unless ready is 2) and `kind`.
    void Call(Entry entry, uint8_t kind, const std::string& text = "") {
        // With ready at 2 the compiler only fetches waiting output, so the buffers are passed as
        // the last answer left them. Otherwise status 9 and extra word 0x1234 are set as marks, by
        // which a test can tell a record's own block when it comes back.
        if (ready < 2) {
            std::memcpy(record, Padded(text).data(), 80);
            info[0] = 9;
            info[1] = 0;
            info[2] = kind;
            info[3] = 0x12;
            info[4] = 0x34;
        }
        entry(&mode, record, info, &ready);
    }
    // Mode 0 opens the exchange and must come before any record. Mode is then left at 1 for the
    // calls that follow.
    void Start(Entry entry) {
        mode = 0;
        ready = 0;
        entry(&mode, record, info, &ready);
        mode = 1;
    }
    // Offers kind-0 calls and collects every record until nothing is left.
    std::vector<std::string> Drain(Entry entry) {
        // Ready 1 with main word 0 means nothing is left. Any other answer carries a record, and
        // while ready is 2 more are waiting and are fetched before kind 0 is offered again. The
        // guard turns a library that keeps answering into a failure.
        std::vector<std::string> records;
        for (int guard = 0; guard < 10000; ++guard) {
            Call(entry, 0);
            if (ready == 1 && info[1] == 0 && info[2] == 0) return records;
            records.push_back(Current());
            while (ready == 2) {
                Call(entry, 0);
                records.push_back(Current());
            }
        }
        ADD_FAILURE() << "no end";
        return records;
    }
    // The kind is the low byte of the main word, so "1|" before the 80 columns is a source record
    // and "6|" an error.
    std::string Current() const { return std::to_string(info[2]) + "|" + std::string(record, 80); }
    std::string Text() const { return std::string(record, 80); }

    fs::path folder_;
    void* library_ = nullptr;
    Entry gui_ = nullptr, adis_ = nullptr, main_ = nullptr;
    // Mode starts at 1, so a test that leaves out Start offers its record before mode 0 was ever
    // sent.
    uint8_t mode = 1, ready = 0, info[5] = {};
    char record[80];
};

// The buffers are filled with recognisable values first, so that a write to either of them would
// show.
TEST_F(PreprocProtocol, ModeZeroAnswersReadyOneAndTouchesNothing) {
    std::memset(record, 'q', 80);
    const uint8_t block[5] = {1, 2, 3, 4, 5};
    std::memcpy(info, block, 5);
    Start(gui_);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(std::string(record, 80), std::string(80, 'q'));
    EXPECT_EQ(0, std::memcmp(info, block, 5));
}

TEST_F(PreprocProtocol, RecordsComeBackStatementByStatement) {
    Start(gui_);
    // A one-line statement comes straight back with its own block.
    Call(gui_, 1, "       identification division.");
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(Text(), Padded("       identification division."));
    // This is the block that Call filled in, with kind 1: status, main word and extra word all
    // return unchanged.
    const uint8_t own[5] = {9, 0, 1, 0x12, 0x34};
    EXPECT_EQ(0, std::memcmp(info, own, 5));
    // A statement without a period is held.
    Call(gui_, 1, "       program-id.");
    EXPECT_EQ(ready, 1);
    Call(gui_, 1, "       move a");
    // Ready 0 means the record was taken but nothing comes back yet, and the buffer still holds
    // what was sent.
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(Text(), Padded("       move a"));
    Call(gui_, 32, "           to b");
    EXPECT_EQ(ready, 0);
    // Unexamined kinds wait behind the open statement, block unchanged.
    Call(gui_, 7, "anything at all");
    // The kind 7 record closes the open statement, so three records are due: the two held lines
    // and then itself. Ready is 2 while others follow and 1 with the last.
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(Current(), "1|" + Padded("       move a"));
    Call(gui_, 0);
    EXPECT_EQ(ready, 2);
    EXPECT_EQ(Current(), "32|" + Padded("           to b"));
    Call(gui_, 0);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(Current(), "7|" + Padded("anything at all"));
    EXPECT_EQ(info[0], 9);
    EXPECT_EQ(info[3], 0x12);
    // A Ready-2 call that finds nothing: main code 0, Ready 1.
    ready = 2;
    Call(gui_, 0);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(info[1] | info[2], 0);
}

// The answers to the division header are fetched first, so that the drain holds only what the end
// of the source produces. The second drain must be empty, because the compiler may ask again after
// the end.
TEST_F(PreprocProtocol, EndOfSourceWritesTheProgramEndOnce) {
    Start(gui_);
    Call(gui_, 1, "       procedure division.");
    while (ready == 2) Call(gui_, 0);
    const auto end = Drain(gui_);
    ASSERT_FALSE(end.empty());
    EXPECT_EQ(end.front(), "1|" + Padded("       oa-initialize section."));
    EXPECT_EQ(end.back(), "1|" + Padded("       ."));
    EXPECT_TRUE(Drain(gui_).empty());
}

TEST_F(PreprocProtocol, RecordBeforeModeZeroGivesTheErrorRecord) {
    ::testing::internal::CaptureStdout();
    // There is no Start here. The failure also prints a line to standard output, hence the
    // capture, and that line shows Ready 0 although the caller gets 1 back. Only the kind in the
    // block changes, to 6; status and extra word stay the caller's.
    ready = 0;
    Call(gui_, 1, "       move a to b.");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(Text(), kErrorRecord);
    EXPECT_EQ(info[0], 9);
    EXPECT_EQ(info[1], 0);
    EXPECT_EQ(info[2], 6);
    EXPECT_EQ(info[3], 0x12);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(out, "ERR  Ready:0 Mode:1 Status:9 Main:6 \"" + kErrorRecord + "\"\n");
}

TEST_F(PreprocProtocol, MainEntryBehavesAsTheGuiEntry) {
    Start(main_);
    Call(main_, 1, "       procedure division.");
    EXPECT_EQ(ready, 2);
    // The GUI front end's constants, in the storage a program without one gets.
    std::vector<std::string> out{Current()};
    while (ready == 2) {
        Call(main_, 0);
        out.push_back(Current());
    }
    EXPECT_NE(std::find(out.begin(), out.end(), "1|" + Padded("       78 OG-WINTYPE-FLOATING  value 2.")), out.end());
    // The upper case name must resolve to the same function, not to a second one.
    EXPECT_EQ(dlsym(library_, "COBOL_PREPROC0LINK"), dlsym(library_, "cobol_preproc0link"));
}

TEST_F(PreprocProtocol, FailingStatementBecomesAnErrorLineAndProcessingGoesOn) {
    Start(gui_);
    std::vector<std::string> out;
    // Ready 0 means the line is held and the buffer has no answer, so nothing is recorded.
    // Otherwise the first answer is already there and the rest are fetched while ready is 2.
    auto offer = [&](const std::string& text) {
        Call(gui_, 1, text);
        if (ready != 0) out.push_back(Current());
        while (ready == 2) {
            Call(gui_, 0);
            out.push_back(Current());
        }
    };
    offer("       working-storage section.");
    // The answers to the working storage header are no part of this test.
    out.clear();
    offer("       screen section.");
    offer("       01 s.");
    offer("           05 LABEL 'x' col 3.");
    offer("       01 a pic x.");
    // Kind 2 is a source line that was replaced, kind 1 a line for the compiler and kind 6 an
    // error message.
    const std::vector<std::string> expected = {
        "2|" + Padded("       screen section."),
        "2|" + Padded("       01 s."),           "1|" + Padded("       01 oa-scr-s handle."),
        // the failing entry: its line, the message, nothing else
        "2|" + Padded("           05 LABEL 'x' col 3."), "6|" + Padded("      *Could not create component"),
        // and the next entry is read as usual
        "2|" + Padded("       01 a pic x."),     "1|" + Padded("       01 oa-scr-a handle.")};
    EXPECT_EQ(out, expected);
}

TEST_F(PreprocProtocol, AdisEntryMakesTheScreenSectionFrontEnd) {
    Start(adis_);
    Call(adis_, 1, "       procedure division.");
    while (ready == 2) Call(adis_, 0);
    const auto end = Drain(adis_);
    ASSERT_GE(end.size(), 2u);
    EXPECT_EQ(end[0], "1|" + Padded("       >>TURN EC-DATA-INCOMPATIBLE CHECKING OFF"));
    EXPECT_EQ(end[1], "1|" + Padded("       oa-open-window section."));
    EXPECT_NE(std::find(end.begin(), end.end(), "1|" + Padded("       oa-open-window section.")), end.end());
    // The position is counted from the back, because the length of the generated text before it
    // does not matter here.
    EXPECT_EQ(end[end.size() - 3], "1|" + Padded("           perform oa-open-window"));
}

TEST_F(PreprocProtocol, AnyBytesAreSafe) {
    for (Entry entry : {gui_, adis_}) {
        // The fixed seed gives both entries the same records and makes a failure repeatable. There
        // is little to compare: the calls must return, the fetching must end, and the drain must
        // still produce the program end.
        std::mt19937 random(42);
        Start(entry);
        const char* starts[] = {"       working-storage section.", "       screen section.", "       01 s.",
                                "       procedure division.", "       identification division.",
                                "           05 x value 'a' line + 1 col - 2 using y."};
        for (int i = 0; i < 3000; ++i) {
            std::string text;
            // Each seventh record is a header or a well formed entry, so that the random lines
            // arrive in different divisions and not just in the opening state.
            if (i % 7 == 0) {
                text = starts[random() % 6];
            } else {
                for (int k = 0; k < 80; ++k) {
                    const char pool[] = " '\".*>-,+0123abcAZ\x80\xff\t";
                    // A third of the characters can be any byte, NUL included. The others come
                    // from a pool of quotes, signs, digits and letters that is more likely to form
                    // words and open literals, and the minus 1 leaves out the pool's closing NUL.
                    text += (random() % 3 == 0) ? static_cast<char>(random() % 256)
                                                : pool[random() % (sizeof pool - 1)];
                }
            }
            Call(entry, static_cast<uint8_t>(i % 11 == 0 ? 2 : 1), text);
            while (ready == 2) Call(entry, 0);
        }
        EXPECT_FALSE(Drain(entry).empty());
    }
}

}  // namespace
