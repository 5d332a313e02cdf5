#include "PgCluster.h"

#include <otl/otl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string Logon = "ombrel_app/app-pw/with@signs@ombrel_test";
const char* const Lookup = "begin  pw_lookup (:i_login<char[128],in>,:o_password<char[128],out>);end;";

// Runs the statement for one login; answers the output value.
std::string Call(otl_connect& db, const std::string& login, const char* statement = Lookup, size_t size = 1024)
{
    std::string buffer(size, '#');
    otl_stream s(1, statement, db);
    s << login;
    s >> otl_chars{buffer.data(), buffer.size()};
    return buffer.c_str();
}

otl_exception CallFails(otl_connect& db, const std::string& login, const char* statement = Lookup, size_t size = 1024)
{
    try {
        Call(db, login, statement, size);
    } catch (const otl_exception& e) {
        return e;
    }
    ADD_FAILURE() << "no exception for " << login;
    return otl_exception("", "");
}

TEST(OtlConnect, LogsOnThroughTheServiceAndEndsTheSessionWhenDestroyed)
{
    PgCluster& pg = TestCluster();
    {
        otl_connect db(Logon.c_str());
        EXPECT_EQ(db.connected, 1);
        EXPECT_EQ(pg.AppSessions().size(), 1u);
        db.connected = 0; // a cleared flag does not keep the session alive
    }
    EXPECT_TRUE(pg.AppSessions().empty());
}

TEST(OtlConnect, RefusedLogonsRaise08001WithTheServersText)
{
    PgCluster& pg = TestCluster();
    try {
        otl_connect db("ombrel_app/wrong@ombrel_test");
        FAIL() << "logon accepted";
    } catch (const otl_exception& e) {
        EXPECT_EQ(e.code, "08001");
        EXPECT_EQ(e.msg, "08001: connection to server on socket \"" + pg.SocketPath() +
                             "\" failed: FATAL:  password authentication failed for user \"ombrel_app\"");
        EXPECT_THAT(e.msg, Not(HasSubstr("wrong")));
    }
    try {
        otl_connect db("ombrel_app/x@no_such_service");
        FAIL() << "logon accepted";
    } catch (const otl_exception& e) {
        EXPECT_EQ(e.code, "08001");
        EXPECT_THAT(e.msg, HasSubstr("no_such_service"));
    }
    EXPECT_TRUE(pg.AppSessions().empty());
}

TEST(OtlStream, CallsTheProcedureWithTheLoginAsAParameter)
{
    PgCluster& pg = TestCluster();
    otl_connect db(Logon.c_str());
    const size_t logStart = pg.ServerLogSize();
    EXPECT_EQ(Call(db, "alice"), "wonderland");
    EXPECT_EQ(Call(db, "dave"), "  spaced  ");
    EXPECT_EQ(Call(db, "bob"), "");
    EXPECT_EQ(Call(db, "carol"), ""); // NULL
    EXPECT_EQ(Call(db, "nobody"), "");
    EXPECT_EQ(Call(db, "x'); drop table app_users; --"), "");
    EXPECT_EQ(Call(db, "alice", "BEGIN PW_LOOKUP(:i_login<CHAR[16],IN>, :o_password<char[16],out>); END;"),
              "wonderland");
    const std::string log = pg.ServerLog().substr(logStart);
    EXPECT_EQ(pg.Psql("SELECT count(*) FROM app_users"), std::vector<std::string>{"6"});
    EXPECT_THAT(log, HasSubstr("execute <unnamed>: CALL pw_lookup($1, NULL)\n"));
    EXPECT_THAT(log, HasSubstr("parameters: $1 = 'alice'"));
    EXPECT_THAT(log, HasSubstr("execute <unnamed>: CALL PW_LOOKUP($1, NULL)\n"));
    EXPECT_THAT(log, Not(HasSubstr("statement:"))); // nothing but the calls was sent
    EXPECT_THAT(log, Not(HasSubstr("wonderland")));
}

TEST(OtlStream, CallText)
{
    otl_connect db;
    // No inputs: the statement would run at once, so use one input first.
    EXPECT_EQ(otl_stream(1, "begin p(:a<char[4],inout>, :b<char[4],out>, :c<char[9],in>);end;", db).call_text(),
              "CALL p($1, NULL, $2)");
    EXPECT_EQ(otl_stream(1, "begin s.p (:a<char[4],in>);end;", db).call_text(), "CALL s.p($1)");
}

TEST(OtlStream, RefusesMalformedStatementsBeforeSendingAnything)
{
    otl_connect db; // never logged on: a statement that got through would fail with 08006
    for (const char* statement : {
             "",
             "select 1",
             "begin pw_lookup(:a<char[8],in>);",
             "begin pw_lookup(:a<char[8],in>) end;",
             "begin pw_lookup(:a<char[0],in>);end;",
             "begin pw_lookup(:a<char[32768],in>);end;",
             "begin pw_lookup(:a<char[99999999999999999999],in>);end;",
             "begin pw_lookup(:a<varchar[8],in>);end;",
             "begin pw_lookup(:a<char[8],both>);end;",
             "begin pw_lookup(a<char[8],in>);end;",
             "begin pw_lookup(:a<char[8],in>);end; drop table app_users;",
             "begin pw_lookup(NULL,NULL);drop table app_users;-- (:a<char[8],in>);end;",
             "begin \"pw_lookup\"(:a<char[8],in>);end;",
             "begin a.b.c.d(:a<char[8],in>);end;",
             "beginpw_lookup(:a<char[8],in>);end;",
         }) {
        try {
            otl_stream s(1, statement, db);
            ADD_FAILURE() << "accepted: " << statement;
        } catch (const otl_exception& e) {
            EXPECT_EQ(e.code, "42601") << statement << ": " << e.msg;
        }
    }
}

TEST(OtlStream, ValuesOverTheDeclaredSizeRaise22001)
{
    PgCluster& pg = TestCluster();
    otl_connect db(Logon.c_str());
    const char* tiny = "begin pw_lookup(:i_login<char[8],in>,:o_password<char[8],out>);end;";
    EXPECT_EQ(Call(db, "1234567", tiny), "");
    const size_t logStart = pg.ServerLogSize();
    otl_exception e = CallFails(db, "12345678", tiny);
    EXPECT_EQ(e.msg, "22001: value for :i_login longer than char[8] allows");
    EXPECT_THAT(pg.ServerLog().substr(logStart), Not(HasSubstr("12345678")));

    e = CallFails(db, "long");
    EXPECT_EQ(e.msg, "22001: value for :o_password longer than char[128] allows");
    // The caller's buffer bounds the copy as well: never cut, never overrun.
    e = CallFails(db, "alice", Lookup, 10);
    EXPECT_EQ(e.code, "22001");
    EXPECT_EQ(Call(db, "alice", Lookup, 11), "wonderland");
    EXPECT_EQ(db.connected, 1);
}

TEST(OtlStream, ServerErrorsCarryTheirSqlstate)
{
    otl_connect db(Logon.c_str());
    EXPECT_EQ(CallFails(db, "boom").msg, "P0001: lookup refused for boom");
    EXPECT_EQ(CallFails(db, "x", "begin nosuch(:i<char[9],in>,:o<char[9],out>);end;").msg,
              "42883: procedure nosuch(unknown, unknown) does not exist");
    EXPECT_EQ(CallFails(db, "\xff\xfe").code, "22021");
    EXPECT_EQ(Call(db, "alice"), "wonderland"); // the session survives statement errors
}

TEST(OtlStream, ATerminatedSessionRaises08006)
{
    PgCluster& pg = TestCluster();
    otl_connect db(Logon.c_str());
    EXPECT_EQ(Call(db, "alice"), "wonderland");
    pg.Psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = 'ombrel_app'", "postgres");
    otl_exception e = CallFails(db, "alice");
    EXPECT_EQ(e.code, "08006") << e.msg;
    EXPECT_EQ(CallFails(db, "alice").code, "08006");
    db.rlogon(Logon.c_str());
    EXPECT_EQ(Call(db, "alice"), "wonderland");
}

} // namespace
