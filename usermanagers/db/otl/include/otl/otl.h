// Database access layer over libpq with the connection, stream and exception
// model of the original database library: a connection logged on with a
// "user/password@service" text, streams over a procedure-call block whose
// values are bound as parameters, and one exception type carrying SQLSTATE.
// Beside them, for the server's own tables: a logon with a libpq connection
// string and single statements whose values may be bytes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

// The failure of any database operation. `code` is the SQLSTATE; `msg` is the
// code, ": " and one line of text. Codes of class 08 mean the connection is
// unusable; 22001 (value too long) and 42601 (statement) are raised here
// before anything is sent.
class otl_exception {
public:
    otl_exception(std::string_view code, std::string_view text);

    std::string code;
    std::string msg;
    // A logon that the server refused after it took the credentials (a wrong
    // password, a database that does not exist): trying again changes nothing.
    // A refused or broken connection, a server starting or stopping, is not.
    bool lasting = false;
};

// The parts of a logon text "user/password@service": the user before the first
// "/", the service after the last "@" that follows it, the password between.
// Without a "/", the text before the last "@" is the user and there is no
// password.
struct otl_logon_parts {
    std::string_view user;
    std::string_view password;
    std::string_view service;
};
otl_logon_parts otl_split_logon(std::string_view logon);

// True for 1 to 3 dot-separated parts of [A-Za-z_][A-Za-z0-9_$]*, each at most
// 63 characters: a procedure name that may stand unquoted in a statement.
bool otl_is_plain_name(std::string_view name);

using otl_clock = std::chrono::steady_clock;

class otl_connect {
public:
    otl_connect() = default;
    // Logs on; throws otl_exception (08001) when the logon fails or has no
    // answer within `time_limit_ms` (0: no limit) and by `deadline`.
    explicit otl_connect(const char* logon, int auto_commit = 0, int time_limit_ms = 0,
                         otl_clock::time_point deadline = otl_clock::time_point::max());
    // Ends the session whatever the connected flag says.
    ~otl_connect();
    otl_connect(const otl_connect&) = delete;
    otl_connect& operator=(const otl_connect&) = delete;

    // Every statement runs as one round trip in the server's implicit
    // transaction, so with auto-commit off nothing is ever left open. With a
    // time limit, the server is asked to end each statement itself a little
    // sooner (statement_timeout at four fifths of it, lock_timeout a tenth
    // below that), so that it reports its own reason.
    void rlogon(const char* logon, int auto_commit = 0, int time_limit_ms = 0,
                otl_clock::time_point deadline = otl_clock::time_point::max());
    // The same with a libpq connection string ("host=... dbname=..." or a
    // postgresql:// address) in place of the logon text.
    void rlogon_conninfo(const char* conninfo, int time_limit_ms = 0,
                         otl_clock::time_point deadline = otl_clock::time_point::max());
    void logoff();

    // One statement with its parameters ($1, $2...), as one round trip in
    // the server's implicit transaction, by the time limit and deadline as
    // every statement. Its rows' values as text, or as the server's binary
    // form (bytes as they are; a bigint as 8 bytes, most significant first)
    // when `binary_result`. Without parameters, and as text, the text may
    // hold several statements: the last one's rows, or the first error.
    // Throws otl_exception: 08006 when the connection
    // is lost, HYT00 (logged off) when the time passes, else the server's
    // SQLSTATE with its message.
    struct param {
        std::string_view value;
        bool binary = false;
    };
    class result;
    result exec(const char* text, const std::vector<param>& params = {}, bool binary_result = false);

    // Set by a successful logon; callers clear it to have the connection
    // repaired before its next use.
    int connected = 0;
    // Each statement answers within the time limit and by this time, or
    // raises HYT00 and the connection is logged off.
    otl_clock::time_point deadline = otl_clock::time_point::max();

    pg_conn* native() const { return conn_; }

private:
    friend class otl_stream;

    // The earlier of the deadline and the time limit from now.
    otl_clock::time_point call_deadline() const;
    // Sends the text (with `count` parameters, of the lengths and formats
    // given, or text when null; the simple protocol for several statements
    // when `count` is negative) and answers its result, the first error among
    // several; throws 08006 when the connection is lost and HYT00 (logged
    // off) when `until` passes first.
    pg_result* run(const char* text, int count, const char* const* values, otl_clock::time_point until,
                   const int* lengths = nullptr, const int* formats = nullptr, int result_format = 0);
    // Logs on with libpq's keywords and values (a connection string in
    // "dbname" when `expand`).
    void connect(const char* const* keys, const char* const* values, bool expand, int time_limit_ms,
                 otl_clock::time_point until);
    [[noreturn]] void time_out(const char* code);
    // Logs off and throws 08001 with the text; `lasting` as the exception's.
    [[noreturn]] void refuse_logon(const std::string& text, bool lasting);

    pg_conn* conn_ = nullptr;
    int time_limit_ms_ = 0;
};

// What otl_connect::exec answers: owns the server's result.
class otl_connect::result {
public:
    result() = default;
    explicit result(pg_result* r) : result_(r) {}
    ~result();
    result(result&& other) noexcept;
    result& operator=(result&& other) noexcept;

    int rows() const;
    bool is_null(int row, int column) const;
    // The value's bytes, valid while the result lives; empty for NULL.
    std::string_view value(int row, int column) const;
    // The rows an INSERT, UPDATE or DELETE touched.
    long affected() const;

private:
    friend class otl_connect;
    pg_result* result_ = nullptr;
};

// A caller's buffer for one output value (with room for the terminator).
struct otl_chars {
    char* data;
    std::size_t size;
};

// A stream over "begin <name> (<binds>);end;" where each bind is
// ":<id><char[N],in|out|inout>". It runs "CALL <name>(...)" with $1, $2...
// for the in and inout binds in order and NULL for out binds, once all inputs
// are written. Output values are read in bind order; NULL reads as "".
class otl_stream {
public:
    // Parses the statement (42601 on failure); runs it at once when it has no
    // input binds.
    otl_stream(int buffer_size, const char* statement, otl_connect& db);
    ~otl_stream();
    otl_stream(const otl_stream&) = delete;
    otl_stream& operator=(const otl_stream&) = delete;

    // Binds the next input; a value over N-1 bytes raises 22001 and sends
    // nothing. The last input runs the call.
    otl_stream& operator<<(std::string_view value);
    // Copies the next output value with its terminator; a value over N-1
    // bytes or over the buffer raises 22001 (values are never cut).
    otl_stream& operator>>(otl_chars out);

    // Drops the result, its values wiped first.
    void close();

    // The statement that is sent, e.g. "CALL pw_lookup($1, NULL)".
    const std::string& call_text() const { return call_; }

private:
    struct bind {
        std::string name;
        std::size_t size;
        bool in;
        bool out;
    };

    void parse(std::string_view statement);
    void execute();

    otl_connect& db_;
    std::vector<bind> binds_;
    std::vector<std::string> inputs_;
    std::size_t input_count_ = 0;
    std::string call_;
    pg_result* result_ = nullptr;
    std::size_t next_out_ = 0;
};
