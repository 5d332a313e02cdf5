/*
 * Table-driven checks of three pure functions, with no database: hex to base64, splitting a logon
 * string, and vetting a procedure name. Each failure prints the input that caused it.
 */
#include "OmHexToBase64.h"

#include <otl/otl.h>

#include <gtest/gtest.h>

namespace {

TEST(HexToBase64, PairsAtEvenPositions)
{
    // Pairs are taken at offsets 0, 2, 4, and one with a non-hex character is skipped: "61 62 63"
    // splits into "61", " 6", "2 ", "63", leaving bytes 61 and 63. A lone last digit is the high
    // half: "616" gives 61 60.
    const std::pair<const char*, const char*> cases[] = {
        {"616263", "YWJj"},  {"616", "YWA="},     {"61 62 63", "YWM="}, {"4A:5B", "SrA="},
        {"", ""},            {"zz", ""},          {"6", "YA=="},        {"ffFF00", "//8A"},
        {"61626", "YWJg"},   {"g1", ""},          {"1g", ""},
    };
    for (const auto& [hex, base64] : cases)
        EXPECT_EQ(OmHexToBase64(hex), base64) << hex;
}

TEST(OtlLogon, SplitsUserPasswordAndService)
{
    struct Case {
        const char* logon;
        const char* user;
        const char* password;
        const char* service;
    };
    // The first '/' ends the user and the last '@' after it starts the service, so a password may
    // contain both characters. In "@s/p" the '@' precedes the '/' and stays in the user.
    const Case cases[] = {
        {"ombrel_app/app-pw/with@signs@ombrel_test", "ombrel_app", "app-pw/with@signs", "ombrel_test"},
        {"u/p@s", "u", "p", "s"},
        {"u/p", "u", "p", ""},
        {"u/@s", "u", "", "s"},
        {"u@s", "u", "", "s"},
        {"u", "u", "", ""},
        {"", "", "", ""},
        {"@s/p", "@s", "p", ""},
        {"u/p@", "u", "p", ""},
    };
    for (const Case& c : cases) {
        const otl_logon_parts parts = otl_split_logon(c.logon);
        EXPECT_EQ(parts.user, c.user) << c.logon;
        EXPECT_EQ(parts.password, c.password) << c.logon;
        EXPECT_EQ(parts.service, c.service) << c.logon;
    }
}

TEST(OtlLogon, PlainProcedureNames)
{
    const std::string part63(63, 'a');
    for (const std::string& good : {std::string("pw_lookup"), std::string("PW_LOOKUP"), std::string("_x$1"),
                                    std::string("s.p"), std::string("db.s.p"), part63})
        EXPECT_TRUE(otl_is_plain_name(good)) << good;
    // Refused are a fourth part, empty parts, a leading digit or '$', quotes, non-ASCII letters,
    // and 64 characters where 63 pass.
    for (const std::string& bad :
         {std::string(""), std::string("1p"), std::string("$p"), std::string("a.b.c.d"), std::string("a..b"),
          std::string(".a"), std::string("a."), std::string("p(NULL,NULL);drop table app_users;--"),
          std::string("\"p\""), std::string("p q"), std::string("p-q"), part63 + "a", std::string("p\xc3\xa9")})
        EXPECT_FALSE(otl_is_plain_name(bad)) << bad;
}

} // namespace
