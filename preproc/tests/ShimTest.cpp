// The dialect shim changes exactly its four forms and nothing else.
#include <gtest/gtest.h>

#include "DialectShim.h"

namespace {

TEST(PreprocDialectShim, RewritesItsFourFormsOnly) {
    const std::string in =
        "       77 handle       object reference is typedef.\n"
        "       01 oa-edit-component usage object reference.\n"
        "       01 oa-scr-main handle.\n"
        "       01 w1 USAGE HANDLE.\n"
        "       01 fld usage handle\n"
        "       01 keep usage handle-like.\n"
        "       01 keep-too handle of window.\n"
        "           move 'usage handle' to x\n"
        "       77 handle       object reference is typedef. \n";
    const std::string out =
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

}  // namespace
