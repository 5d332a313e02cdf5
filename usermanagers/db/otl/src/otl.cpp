#include <otl/otl.h>

#include <libpq-fe.h>
#include <openssl/crypto.h>

#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// libpq's texts span lines; exception messages are one line.
std::string OneLine(const char* text)
{
    std::string line = text ? text : "";
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20)
            c = ' ';
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos)
        return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// A failed logon as libpq tells it in its verbose form: the server's SQLSTATE
// ("" when the server sent no error, as when it closed the connection) and
// the text as libpq's default form has it.
struct LogonFailure {
    std::string code;
    std::string text;
};

bool IsSqlState(std::string_view s)
{
    return s.size() == 5 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
           });
}

LogonFailure ReadLogonFailure(const char* verbose)
{
    LogonFailure failure{"", verbose ? verbose : ""};
    std::string& text = failure.text;
    // "<severity>:  <SQLSTATE>: <message>", then "LOCATION:  ..." lines.
    const size_t severity = text.find(":  ");
    if (severity != std::string::npos && IsSqlState(std::string_view(text).substr(severity + 3, 5)) &&
        text.compare(severity + 8, 2, ": ") == 0) {
        failure.code = text.substr(severity + 3, 5);
        text.erase(severity + 3, 7);
    }
    for (size_t line; (line = text.find("\nLOCATION:  ")) != std::string::npos;)
        text.erase(line, text.find('\n', line + 1) - line);
    return failure;
}

// A server that takes the password and then ends the session as it stops or
// restarts (57P01, 57P02, 57P03), or that sends no error at all, may answer
// the next logon; anything else it answers a password with is its refusal.
bool RefusesTheCredentials(const std::string& code)
{
    return !code.empty() && code.compare(0, 2, "08") != 0 && code != "57P01" && code != "57P02" && code != "57P03";
}

[[noreturn]] void ThrowConnectionLost(pg_conn* conn)
{
    std::string text = conn ? OneLine(PQerrorMessage(conn)) : std::string();
    throw otl_exception("08006", text.empty() ? "no connection to the server" : text);
}

// Waits until the connection's socket is ready to read (or write), or has
// failed, which libpq then reports; false once `until` has passed.
bool WaitSocket(pg_conn* conn, bool write, otl_clock::time_point until)
{
    for (;;) {
        int wait = -1;
        if (until != otl_clock::time_point::max()) {
            const auto left = until - otl_clock::now();
            if (left <= otl_clock::duration::zero())
                return false;
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            wait = ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
        }
        pollfd fd{PQsocket(conn), static_cast<short>(write ? POLLOUT : POLLIN), 0};
        const int ready = poll(&fd, 1, wait);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            return true;
    }
}

void Wipe(std::string& s)
{
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    s.clear();
}

// Reads "begin <name> (<binds>);end;": case and blanks free.
class StatementParser {
public:
    explicit StatementParser(std::string_view text) : FText(text) {}

    void SkipBlanks()
    {
        while (FPos < FText.size() && IsBlank(FText[FPos]))
            ++FPos;
    }
    bool AtEnd()
    {
        SkipBlanks();
        return FPos == FText.size();
    }
    bool Peek(char c)
    {
        SkipBlanks();
        return FPos < FText.size() && FText[FPos] == c;
    }
    void Expect(char c)
    {
        if (!Peek(c))
            Fail(std::string("expected \"") + c + "\"");
        ++FPos;
    }
    // A keyword, case-insensitive, not followed by a name character.
    bool TakeWord(std::string_view word)
    {
        SkipBlanks();
        if (FText.size() - FPos < word.size())
            return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(FText[FPos + i])) != word[i])
                return false;
        const size_t end = FPos + word.size();
        if (end < FText.size() && IsNameChar(FText[end]))
            return false;
        FPos = end;
        return true;
    }
    void ExpectWord(std::string_view word)
    {
        if (!TakeWord(word))
            Fail("expected \"" + std::string(word) + "\"");
    }
    // Characters up to a blank or "(": the procedure name, checked by the caller.
    std::string_view TakeProcedureName()
    {
        SkipBlanks();
        const size_t start = FPos;
        while (FPos < FText.size() && !IsBlank(FText[FPos]) && FText[FPos] != '(')
            ++FPos;
        return FText.substr(start, FPos - start);
    }
    std::string_view TakeIdentifier()
    {
        SkipBlanks();
        const size_t start = FPos;
        if (FPos < FText.size() && (std::isalpha(static_cast<unsigned char>(FText[FPos])) || FText[FPos] == '_'))
            while (FPos < FText.size() && IsNameChar(FText[FPos]))
                ++FPos;
        if (FPos == start)
            Fail("expected a bind variable name");
        return FText.substr(start, FPos - start);
    }
    // 1 to 32767.
    size_t TakeSize()
    {
        SkipBlanks();
        size_t value = 0;
        const size_t start = FPos;
        while (FPos < FText.size() && std::isdigit(static_cast<unsigned char>(FText[FPos])) && value <= 32767)
            value = value * 10 + static_cast<size_t>(FText[FPos++] - '0');
        if (FPos == start || value < 1 || value > 32767)
            Fail("expected a size from 1 to 32767");
        return value;
    }
    [[noreturn]] void Fail(const std::string& what) const
    {
        throw otl_exception("42601", "cannot parse statement at offset " + std::to_string(FPos) + ": " + what);
    }

private:
    static bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

    std::string_view FText;
    size_t FPos = 0;
};

} // namespace

otl_exception::otl_exception(std::string_view c, std::string_view text) : code(c)
{
    msg.reserve(code.size() + 2 + text.size());
    msg.append(code).append(": ").append(text);
}

otl_logon_parts otl_split_logon(std::string_view logon)
{
    otl_logon_parts parts;
    const size_t slash = logon.find('/');
    const size_t at = logon.rfind('@');
    if (slash == std::string_view::npos) {
        parts.user = logon.substr(0, at);
        if (at != std::string_view::npos)
            parts.service = logon.substr(at + 1);
        return parts;
    }
    parts.user = logon.substr(0, slash);
    if (at != std::string_view::npos && at > slash) {
        parts.password = logon.substr(slash + 1, at - slash - 1);
        parts.service = logon.substr(at + 1);
    } else {
        parts.password = logon.substr(slash + 1);
    }
    return parts;
}

bool otl_is_plain_name(std::string_view name)
{
    int parts = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        const std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty() || part.size() > 63 || ++parts > 3)
            return false;
        if (!std::isalpha(static_cast<unsigned char>(part[0])) && part[0] != '_')
            return false;
        for (char c : part)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '$')
                return false;
        if (dot == std::string_view::npos)
            return true;
        start = dot + 1;
    }
}

otl_connect::otl_connect(const char* logon, int auto_commit, int time_limit_ms, otl_clock::time_point deadline)
{
    rlogon(logon, auto_commit, time_limit_ms, deadline);
}

otl_connect::~otl_connect()
{
    logoff();
}

void otl_connect::rlogon(const char* logon, int /*auto_commit*/, int time_limit_ms, otl_clock::time_point until)
{
    const otl_logon_parts parts = otl_split_logon(logon ? logon : "");
    std::string user(parts.user), password(parts.password), service(parts.service);
    const char* keys[4];
    const char* values[4];
    int n = 0;
    for (auto [key, value] : {std::pair{"user", &user}, {"password", &password}, {"service", &service}}) {
        if (!value->empty()) {
            keys[n] = key;
            values[n++] = value->c_str();
        }
    }
    keys[n] = values[n] = nullptr;
    try {
        connect(keys, values, false, time_limit_ms, until);
    } catch (...) {
        Wipe(password);
        throw;
    }
    Wipe(password);
}

void otl_connect::rlogon_conninfo(const char* conninfo, int time_limit_ms, otl_clock::time_point until)
{
    const char* keys[] = {"dbname", nullptr};
    const char* values[] = {conninfo ? conninfo : "", nullptr};
    connect(keys, values, true, time_limit_ms, until);
}

void otl_connect::connect(const char* const* keys, const char* const* values, bool expand, int time_limit_ms,
                        otl_clock::time_point until)
{
    logoff();
    time_limit_ms_ = time_limit_ms > 0 ? time_limit_ms : 0;
    deadline = until;
    until = call_deadline();
    pg_conn* conn = PQconnectStartParams(keys, values, expand ? 1 : 0);
    if (!conn)
        throw otl_exception("08001", "out of memory");
    conn_ = conn;
    // The server's SQLSTATE of a failed logon is only in libpq's verbose text.
    PQsetErrorVerbosity(conn, PQERRORS_VERBOSE);
    for (PostgresPollingStatusType status = PGRES_POLLING_WRITING; status != PGRES_POLLING_OK;) {
        // Refused for good when the server asked for a password that there
        // is not, or refused the one it took.
        if (status == PGRES_POLLING_FAILED || PQstatus(conn) == CONNECTION_BAD) {
            const LogonFailure failure = ReadLogonFailure(PQerrorMessage(conn));
            refuse_logon(OneLine(failure.text.c_str()),
                         PQconnectionNeedsPassword(conn) != 0 ||
                             (PQconnectionUsedPassword(conn) != 0 && RefusesTheCredentials(failure.code)));
        }
        if (!WaitSocket(conn, status == PGRES_POLLING_WRITING, until))
            time_out("08001");
        status = PQconnectPoll(conn);
    }
    PQsetErrorVerbosity(conn, PQERRORS_DEFAULT);
    // Server notices and errors that arrive between statements are not printed.
    PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    if (PQsetnonblocking(conn, 1) != 0)
        refuse_logon(OneLine(PQerrorMessage(conn)), false);
    if (time_limit_ms_ > 0) {
        const int statement = time_limit_ms_ - time_limit_ms_ / 5;
        const std::string limits = "SET statement_timeout = " + std::to_string(statement) +
                                   "; SET lock_timeout = " + std::to_string(statement - statement / 10);
        pg_result* result = nullptr;
        try {
            result = run(limits.c_str(), -1, nullptr, until);
        } catch (const otl_exception& e) {
            refuse_logon(e.msg, false);
        }
        const bool set = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
        // Refused by a server that goes on serving: its settings, not an outage.
        if (!set)
            refuse_logon(OneLine(PQerrorMessage(conn)), PQstatus(conn) == CONNECTION_OK);
    }
    connected = 1;
}

void otl_connect::logoff()
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
    connected = 0;
}

void otl_connect::refuse_logon(const std::string& text, bool lasting)
{
    otl_exception e("08001", text);
    e.lasting = lasting;
    logoff();
    throw e;
}

otl_clock::time_point otl_connect::call_deadline() const
{
    if (time_limit_ms_ == 0)
        return deadline;
    const otl_clock::time_point limit = otl_clock::now() + std::chrono::milliseconds(time_limit_ms_);
    return limit < deadline ? limit : deadline;
}

void otl_connect::time_out(const char* code)
{
    const int limit = time_limit_ms_;
    logoff();
    throw otl_exception(code, limit > 0 ? "no answer from the database within " + std::to_string(limit) + " ms"
                                        : std::string("no answer from the database in time"));
}

pg_result* otl_connect::run(const char* text, int count, const char* const* values, otl_clock::time_point until,
                            const int* lengths, const int* formats, int result_format)
{
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK)
        ThrowConnectionLost(conn_);
    const int sent = count < 0 ? PQsendQuery(conn_, text)
                               : PQsendQueryParams(conn_, text, count, nullptr, values, lengths, formats, result_format);
    if (!sent)
        ThrowConnectionLost(conn_);
    for (int flushed; (flushed = PQflush(conn_)) != 0;) {
        if (flushed < 0)
            ThrowConnectionLost(conn_);
        if (!WaitSocket(conn_, true, until))
            time_out("HYT00");
    }
    pg_result* kept = nullptr;
    for (;;) {
        while (PQisBusy(conn_)) {
            if (!WaitSocket(conn_, false, until)) {
                PQclear(kept);
                time_out("HYT00");
            }
            if (!PQconsumeInput(conn_)) {
                PQclear(kept);
                ThrowConnectionLost(conn_);
            }
        }
        pg_result* result = PQgetResult(conn_);
        if (!result)
            return kept;
        if (kept && PQresultStatus(kept) == PGRES_FATAL_ERROR) {
            PQclear(result);
        } else {
            PQclear(kept);
            kept = result;
        }
    }
}

otl_connect::result otl_connect::exec(const char* text, const std::vector<param>& params, bool binary_result)
{
    // libpq reads a text value up to its terminator: each has a copy that ends in one.
    std::vector<std::string> texts;
    texts.reserve(params.size());
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const param& p : params) {
        values.push_back(p.binary ? p.value.data() : texts.emplace_back(p.value).c_str());
        lengths.push_back(static_cast<int>(p.value.size()));
        formats.push_back(p.binary ? 1 : 0);
    }
    // Without parameters, as text, the text may hold several statements.
    const int count = params.empty() && !binary_result ? -1 : static_cast<int>(params.size());
    result answer(run(text, count, values.data(), call_deadline(), lengths.data(), formats.data(),
                      binary_result ? 1 : 0));
    const ExecStatusType status = answer.result_ ? PQresultStatus(answer.result_) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK)
        return answer;
    if (PQstatus(conn_) != CONNECTION_OK)
        ThrowConnectionLost(conn_);
    const char* state = answer.result_ ? PQresultErrorField(answer.result_, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = answer.result_ ? PQresultErrorField(answer.result_, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    throw otl_exception(state ? state : "HY000", primary ? OneLine(primary) : OneLine(PQerrorMessage(conn_)));
}

otl_connect::result::~result()
{
    PQclear(result_);
}

otl_connect::result::result(result&& other) noexcept : result_(std::exchange(other.result_, nullptr)) {}

otl_connect::result& otl_connect::result::operator=(result&& other) noexcept
{
    if (this != &other) {
        PQclear(result_);
        result_ = std::exchange(other.result_, nullptr);
    }
    return *this;
}

int otl_connect::result::rows() const
{
    return result_ ? PQntuples(result_) : 0;
}

bool otl_connect::result::is_null(int row, int column) const
{
    return !result_ || row >= PQntuples(result_) || column >= PQnfields(result_) || PQgetisnull(result_, row, column);
}

std::string_view otl_connect::result::value(int row, int column) const
{
    if (is_null(row, column))
        return {};
    return {PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column))};
}

long otl_connect::result::affected() const
{
    const char* count = result_ ? PQcmdTuples(result_) : "";
    return *count ? std::strtol(count, nullptr, 10) : 0;
}

otl_stream::otl_stream(int /*buffer_size*/, const char* statement, otl_connect& db) : db_(db)
{
    parse(statement ? statement : "");
    size_t inputs = 0;
    for (const bind& b : binds_)
        inputs += b.in;
    inputs_.resize(inputs);
    if (inputs == 0)
        execute();
}

otl_stream::~otl_stream()
{
    close();
}

void otl_stream::parse(std::string_view statement)
{
    StatementParser p(statement);
    p.ExpectWord("begin");
    const std::string_view name = p.TakeProcedureName();
    if (!otl_is_plain_name(name))
        p.Fail("invalid procedure name");
    p.Expect('(');
    std::string args;
    size_t param = 0;
    while (!p.Peek(')')) {
        if (!binds_.empty())
            p.Expect(',');
        p.Expect(':');
        bind b;
        b.name = p.TakeIdentifier();
        p.Expect('<');
        p.ExpectWord("char");
        p.Expect('[');
        b.size = p.TakeSize();
        p.Expect(']');
        p.Expect(',');
        if (p.TakeWord("inout"))
            b.in = b.out = true;
        else if (p.TakeWord("in"))
            b.in = true, b.out = false;
        else if (p.TakeWord("out"))
            b.in = false, b.out = true;
        else
            p.Fail("expected in, out or inout");
        p.Expect('>');
        if (!args.empty())
            args += ", ";
        args += b.in ? "$" + std::to_string(++param) : "NULL";
        binds_.push_back(std::move(b));
    }
    p.Expect(')');
    p.Expect(';');
    p.ExpectWord("end");
    p.Expect(';');
    if (!p.AtEnd())
        p.Fail("unexpected text after \"end;\"");
    call_ = "CALL " + std::string(name) + "(" + args + ")";
}

otl_stream& otl_stream::operator<<(std::string_view value)
{
    size_t index = 0, seen = 0;
    while (index < binds_.size() && !(binds_[index].in && seen++ == input_count_))
        ++index;
    if (index == binds_.size())
        throw otl_exception("HY010", "no input variable left to bind");
    const bind& b = binds_[index];
    if (value.size() > b.size - 1)
        throw otl_exception("22001", "value for :" + b.name + " longer than char[" + std::to_string(b.size) + "] allows");
    if (value.find('\0') != std::string_view::npos)
        throw otl_exception("22021", "value for :" + b.name + " holds a NUL byte");
    inputs_[input_count_++] = value;
    if (input_count_ == inputs_.size())
        execute();
    return *this;
}

void otl_stream::execute()
{
    std::vector<const char*> values;
    values.reserve(inputs_.size());
    for (const std::string& v : inputs_)
        values.push_back(v.c_str());
    pg_result* result = nullptr;
    try {
        result = db_.run(call_.c_str(), static_cast<int>(values.size()), values.data(), db_.call_deadline());
    } catch (...) {
        for (std::string& v : inputs_)
            Wipe(v);
        throw;
    }
    for (std::string& v : inputs_)
        Wipe(v);
    pg_conn* conn = db_.native();
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) {
        result_ = result;
        next_out_ = 0;
        return;
    }
    if (PQstatus(conn) != CONNECTION_OK) {
        PQclear(result);
        ThrowConnectionLost(conn);
    }
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    otl_exception e(state ? state : "HY000", primary ? OneLine(primary) : OneLine(PQerrorMessage(conn)));
    PQclear(result);
    throw e;
}

otl_stream& otl_stream::operator>>(otl_chars out)
{
    size_t index = 0, seen = 0;
    while (index < binds_.size() && !(binds_[index].out && seen++ == next_out_))
        ++index;
    if (!result_ || index == binds_.size())
        throw otl_exception("HY010", "no output variable left to read");
    const bind& b = binds_[index];
    const int column = static_cast<int>(next_out_);
    const char* value = "";
    size_t length = 0;
    if (PQntuples(result_) > 0 && column < PQnfields(result_) && !PQgetisnull(result_, 0, column)) {
        value = PQgetvalue(result_, 0, column);
        length = static_cast<size_t>(PQgetlength(result_, 0, column));
    }
    if (length > b.size - 1)
        throw otl_exception("22001", "value for :" + b.name + " longer than char[" + std::to_string(b.size) + "] allows");
    if (!out.data || length >= out.size)
        throw otl_exception("22001", "value for :" + b.name + " longer than the buffer of " + std::to_string(out.size) + " bytes");
    std::memcpy(out.data, value, length);
    out.data[length] = '\0';
    ++next_out_;
    return *this;
}

void otl_stream::close()
{
    if (result_) {
        for (int row = 0; row < PQntuples(result_); ++row)
            for (int column = 0; column < PQnfields(result_); ++column)
                if (const int length = PQgetlength(result_, row, column); length > 0)
                    OPENSSL_cleanse(PQgetvalue(result_, row, column), static_cast<size_t>(length));
        PQclear(result_);
        result_ = nullptr;
    }
    for (std::string& v : inputs_)
        Wipe(v);
}
