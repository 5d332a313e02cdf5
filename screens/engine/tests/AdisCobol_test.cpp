// A COBOL program compiled by cobc calls the screen handler with its own
// blocks, as the run time would; the recording COBOL side plays the page.
#include "AaTestSupport.h"

#include "adis/AaField.h"
#include "adis/AaHandles.h"
#include "adis/AaScreen.h"

#include <libcob.h>

#include <dlfcn.h>

using namespace aa_test;

// libcob's number library keeps an allocation for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libgmp.so\n"; }

namespace {

class CobolProgramTest : public TEngineTest {};

} // namespace

TEST_F(CobolProgramTest, AcceptThroughARealCallStoresIntoTheProgramsFieldsAndEndsOnAKeyItEnabled)
{
    if (std::system("command -v cobc > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "cobc (GnuCOBOL) is not installed";
    const std::string source = std::string(ADIS_TEST_COBOL_DIR) + "/adisprog.cbl";
    const std::string command = "cd '" + FDir + "' && cobc -m -o adisprog.so '" + source + "' > cobc.txt 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    cob_init(0, nullptr);
    void* module = ::dlopen((FDir + "/adisprog.so").c_str(), RTLD_NOW);
    ASSERT_NE(module, nullptr) << ::dlerror();
    auto program = reinterpret_cast<int (*)()>(::dlsym(module, "adisprog"));
    ASSERT_NE(program, nullptr);

    std::vector<TItemInfo> labels;
    TItemInfo field;
    int32_t dataOffset = -1;
    Cobol.OnAccept = [&](uint32_t screen) {
        for (uint32_t label : Labels(screen))
            labels.push_back(LabelInfo(label));
        const std::vector<uint32_t> fields = Fields(screen);
        ASSERT_EQ(fields.size(), 1u);
        field = FieldInfo(fields[0]);
        dataOffset = AaHandleGet<TAaField>(fields[0])->DataOffset();
        BaseFieldSetValue(fields[0], "Alice");
    };
    // F3 ends the accept only because the program's x"AF" call enabled it.
    Cobol.Keys = {"F3"};

    ::testing::internal::CaptureStdout();
    program();
    std::fflush(nullptr);
    const std::string shown = ::testing::internal::GetCapturedStdout();
    ::dlclose(module);

    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].Text, "H");
    EXPECT_EQ(labels[0].Row * 100 + labels[0].Column, 203);
    EXPECT_EQ(labels[1].Text, "Rows");
    EXPECT_EQ(labels[1].Row * 100 + labels[1].Column, 205);
    EXPECT_EQ(labels[1].Length, 4);
    EXPECT_EQ(labels[2].Text, "Name:");
    EXPECT_EQ(labels[2].Row * 100 + labels[2].Column, 510);
    EXPECT_EQ(field.Row * 100 + field.Column, 516);
    EXPECT_EQ(field.Length, 10);
    EXPECT_EQ(dataOffset, 5);
    EXPECT_EQ(field.Text, "Bob       ");
    EXPECT_EQ(shown, "[Alice     ]\nKEYS 049 003 000\n");
    const auto added = std::find(Cobol.Calls.begin(), Cobol.Calls.end(), "add key F3");
    ASSERT_NE(added, Cobol.Calls.end());
    EXPECT_EQ(*std::next(added), "add key Enter");
}
