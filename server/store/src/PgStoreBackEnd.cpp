// The shared store: one row a user and application in a PostgreSQL database
// that every server of a fleet reaches, through the user manager's database
// layer (its logon and statements with deadlines). A row is taken by a claim
// (one statement, so one transaction: of two servers only one takes it) and
// goes once its session is resumed; a claim whose server never comes back
// for it lapses. A park replaces the row only when it is newer.
#include "om/PgStoreBackEnd.h"

#include "om/HostName.h"

#include <otl/otl.h>

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// A claim not finished or released within this long (its server gone)
// lapses: the session can be claimed again.
constexpr int ClaimLapseSeconds = 120;
// Goes by the database's clock alone, so the servers' clocks need not agree. A claim made at
// 12:00:00 blocks others until just after 12:02:00. Claim and Expire both build on this condition.
const std::string Lapsed = "(claim IS NULL OR claimed_at < now() - interval '" + std::to_string(ClaimLapseSeconds) +
                           " seconds')";

// One transaction: servers that start at once make the tables one after the other.
const char* const Schema = R"SQL(
SELECT pg_advisory_xact_lock(7243541203377311053);
CREATE TABLE IF NOT EXISTS ombrel_parked_sessions (
    user_name text NOT NULL,
    app_name text NOT NULL,
    parked_at bigint NOT NULL,
    data bytea NOT NULL,
    written_by text NOT NULL DEFAULT '',
    claim text,
    claimed_at timestamptz,
    PRIMARY KEY (user_name, app_name));
CREATE INDEX IF NOT EXISTS ombrel_parked_sessions_parked_at ON ombrel_parked_sessions (parked_at);
CREATE TABLE IF NOT EXISTS ombrel_session_store (
    one integer PRIMARY KEY CHECK (one = 1),
    id text NOT NULL);
INSERT INTO ombrel_session_store VALUES (1, md5(random()::text || clock_timestamp()::text))
    ON CONFLICT DO NOTHING;
SELECT id FROM ombrel_session_store;
)SQL";

// The connection's parts that name the database, never a password.
std::string DescribeConnection(const std::string& conninfo)
{
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    // The string is not repeated in the answer, since it may hold a password even when it cannot
    // be parsed.
    if (options == nullptr) {
        PQfreemem(error);
        return "(a connection string libpq cannot read)";
    }
    std::string named;
    // libpq ends the array with an entry whose keyword is null.
    for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        const std::string keyword = option->keyword;
        // A list of what may be shown, so a keyword not named here stays out. "host=db port=5433
        // password=x" gives "(host=db port=5433)". Options the string does not set have no value
        // and are passed over.
        if (option->val != nullptr && *option->val != '\0' &&
            (keyword == "service" || keyword == "host" || keyword == "hostaddr" || keyword == "port" ||
             keyword == "dbname" || keyword == "user"))
            named += (named.empty() ? "" : " ") + keyword + "=" + option->val;
    }
    PQconninfoFree(options);
    return "(" + (named.empty() ? std::string("libpq's defaults") : named) + ")";
}

// A failure that says the database is away, or refuses this server: every
// call would fail alike.
bool IsUnavailable(const otl_exception& e)
{
    // Some codes are compared by prefix, so that a whole class matches: 08006 counts through "08".
    // The others must match in full.
    return e.code.compare(0, 2, "08") == 0 || e.code == "HYT00" || e.code.compare(0, 3, "57P") == 0 ||
           e.code == "53300" || e.code == "28000" || e.code == "28P01" || e.code == "3D000";
}

// Decodes the binary form of a number, highest byte first: the bytes 01 02 give 258, and no bytes
// give 0. More than eight bytes would push the first ones out.
int64_t BigEndian(std::string_view bytes)
{
    uint64_t value = 0;
    for (unsigned char c : bytes)
        value = value << 8 | c;
    return static_cast<int64_t>(value);
}

// For numbers that arrive as text. The copy supplies the closing zero that strtoll needs and a
// view need not have; text without a number gives 0.
int64_t Number(std::string_view text)
{
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

}  // namespace

// One connection for each lane. It is used without a lock, so two calls on the same lane must not
// overlap.
struct TOmPgStoreBackEnd::TLane {
    otl_connect Db;
};

// FName is built from the member FConninfo because the parameter has been moved from by then;
// FConninfo must therefore stay declared ahead of FName. No connection is made here: Use makes it
// at a lane's first call.
TOmPgStoreBackEnd::TOmPgStoreBackEnd(std::string conninfo, std::chrono::milliseconds timeout)
    : FConninfo(std::move(conninfo)), FName("on PostgreSQL " + DescribeConnection(FConninfo)),
      FTimeoutMs(static_cast<int>(timeout.count())),
      FWrittenBy(OmGetHostName() + " (process " + std::to_string(::getpid()) + ")")
{
    // Runs up to and including Lanes(): with 4 lanes there are 5 connections, the last one for the
    // session store's service lane.
    for (int lane = 0; lane <= Lanes(); ++lane)
        FLanes.push_back(std::make_unique<TLane>());
}

TOmPgStoreBackEnd::~TOmPgStoreBackEnd() = default;

std::string TOmPgStoreBackEnd::Name() const
{
    return FName;
}

// Empty until a first call through Use has reached the database. Locked because several lanes'
// threads may read and set it.
std::string TOmPgStoreBackEnd::Id()
{
    std::lock_guard guard(FLock);
    return FId;
}

template <class TCall>
auto TOmPgStoreBackEnd::Use(int lane, TOmStoreDeadline deadline, TCall call)
{
    // Every statement goes through here: connect if needed, learn the store's identity once, run
    // the call, and turn database errors into the two kinds the session store tells apart. A lane
    // beyond those made in the constructor throws.
    otl_connect& db = FLanes.at(static_cast<std::size_t>(lane))->Db;
    try {
        if (!db.connected)
            db.rlogon_conninfo(FConninfo.c_str(), FTimeoutMs, deadline);
        // Set before the first statement, since the schema script has to keep to the deadline as
        // well.
        db.deadline = deadline;
        // Two lanes may both find it empty and both run the script. That does no harm: the script
        // creates what is absent, inserts the identity once, and both lanes read the same row.
        if (Id().empty()) {
            const otl_connect::result answer = db.exec(Schema);
            std::lock_guard guard(FLock);
            FId = std::string(answer.value(0, 0));
        }
        return call(db);
    } catch (const otl_exception& e) {
        // Logging off makes the next call on this lane connect anew. The separate exception type
        // makes the session store hold its work; other errors concern one statement, and the
        // connection stays.
        if (IsUnavailable(e)) {
            db.logoff();
            throw EOmStoreUnavailable(e.msg);
        }
        throw std::runtime_error(e.msg);
    }
}

void TOmPgStoreBackEnd::Check(int lane, TOmStoreDeadline deadline)
{
    Use(lane, deadline, [](otl_connect& db) { db.exec("SELECT 1"); });
}

// True when the row was inserted or replaced. With a row parked at 1000, a put of 2000 replaces
// it, while one of 1000 or 900 changes nothing and gives false. Replacing clears the claim, so an
// earlier claimer's Finish no longer matches and cannot delete the newer session.
bool TOmPgStoreBackEnd::Put(int lane, const TOmStoreKey& key, int64_t parkedAtMs, const std::string& bytes,
                            TOmStoreDeadline deadline)
{
    return Use(lane, deadline, [&](otl_connect& db) {
        const std::string parkedAt = std::to_string(parkedAtMs);
        const bool written = db.exec("INSERT INTO ombrel_parked_sessions (user_name, app_name, parked_at, data, written_by) "
                       "VALUES ($1, $2, $3, $4, $5) "
                       "ON CONFLICT (user_name, app_name) DO UPDATE SET parked_at = EXCLUDED.parked_at, "
                       "data = EXCLUDED.data, written_by = EXCLUDED.written_by, claim = NULL, claimed_at = NULL "
                       "WHERE ombrel_parked_sessions.parked_at < EXCLUDED.parked_at",
                       {{key.User}, {key.App}, {parkedAt}, {bytes, true}, {FWrittenBy}})
                   .affected() == 1;
        return written;
    });
}

std::optional<TOmClaimed> TOmPgStoreBackEnd::Claim(int lane, const TOmStoreKey& key, int64_t knownParkedAtMs,
                                                   const std::string& token, std::size_t limit,
                                                   TOmStoreDeadline deadline)
{
    // The size and the known time are compared in the database, so data that is too large or
    // already held by the caller does not travel. Without data there are two cases: a time equal
    // to the known one leaves Problem empty, a different time means the limit was passed.
    return Use(lane, deadline, [&](otl_connect& db) -> std::optional<TOmClaimed> {
        const std::string known = std::to_string(knownParkedAtMs);
        const std::string most = std::to_string(limit);
        const otl_connect::result row = db.exec(
            ("UPDATE ombrel_parked_sessions SET claim = $3, claimed_at = now() "
             "WHERE user_name = $1 AND app_name = $2 AND " + Lapsed +
             " RETURNING parked_at, octet_length(data)::bigint, "
             "CASE WHEN parked_at = $4::bigint OR octet_length(data) > $5::bigint THEN NULL ELSE data END")
                .c_str(),
            {{key.User}, {key.App}, {token}, {known}, {most}}, true);
        // Either there is no such row, or another claim on it has not lapsed.
        if (row.rows() == 0)
            return std::nullopt;
        TOmClaimed claimed{key, BigEndian(row.value(0, 0)), token, nullptr, "", "the session store's row"};
        const int64_t size = BigEndian(row.value(0, 1));
        if (!row.is_null(0, 2))
            claimed.Bytes = std::make_shared<const std::string>(row.value(0, 2));
        else if (claimed.ParkedAtMs != knownParkedAtMs)
            claimed.Problem = "it is larger than the limit of " + most + " bytes (" + std::to_string(size) + " bytes)";
        return claimed;
    });
}

// Matches on the token, so it deletes nothing when the claim has lapsed and been taken by another,
// or when a newer park has replaced the row.
void TOmPgStoreBackEnd::Finish(int lane, const TOmClaimed& claimed, TOmStoreDeadline deadline)
{
    Use(lane, deadline, [&](otl_connect& db) {
        db.exec("DELETE FROM ombrel_parked_sessions WHERE user_name = $1 AND app_name = $2 AND claim = $3",
                {{claimed.Key.User}, {claimed.Key.App}, {claimed.Token}});
    });
}

// The row stays and can be claimed again at once. The token keeps this from undoing a claim made
// by someone else since.
void TOmPgStoreBackEnd::Release(int lane, const TOmClaimed& claimed, TOmStoreDeadline deadline)
{
    Use(lane, deadline, [&](otl_connect& db) {
        db.exec("UPDATE ombrel_parked_sessions SET claim = NULL, claimed_at = NULL "
                "WHERE user_name = $1 AND app_name = $2 AND claim = $3",
                {{claimed.Key.User}, {claimed.Key.App}, {claimed.Token}});
    });
}

// Deletes exactly the park named by its time; a newer one stays. A row with a claim stays too,
// even when that claim has lapsed.
void TOmPgStoreBackEnd::Drop(int lane, const TOmStoreKey& key, int64_t parkedAtMs, TOmStoreDeadline deadline)
{
    Use(lane, deadline, [&](otl_connect& db) {
        const std::string parkedAt = std::to_string(parkedAtMs);
        db.exec("DELETE FROM ombrel_parked_sessions "
                "WHERE user_name = $1 AND app_name = $2 AND parked_at = $3::bigint AND claim IS NULL",
                {{key.User}, {key.App}, {parkedAt}});
    });
}

std::vector<TOmExpired> TOmPgStoreBackEnd::Expire(int lane, int64_t parkedBeforeMs, std::size_t most,
                                                  TOmStoreDeadline deadline)
{
    // Takes at most `most` rows parked strictly before the given time, and leaves those under a
    // live claim. The answer is read as text, hence Number here where Claim uses BigEndian.
    return Use(lane, deadline, [&](otl_connect& db) {
        const std::string before = std::to_string(parkedBeforeMs);
        const std::string limit = std::to_string(most);
        // Rows another server expires at the same time are passed over.
        const otl_connect::result rows =
            db.exec(("DELETE FROM ombrel_parked_sessions WHERE (user_name, app_name) IN ("
                     "SELECT user_name, app_name FROM ombrel_parked_sessions WHERE parked_at < $1::bigint AND " +
                     Lapsed + " LIMIT $2::bigint FOR UPDATE SKIP LOCKED) RETURNING user_name, app_name, parked_at")
                        .c_str(),
                    {{before}, {limit}});
        std::vector<TOmExpired> expired;
        for (int row = 0; row < rows.rows(); ++row)
            expired.push_back({{std::string(rows.value(row, 0)), std::string(rows.value(row, 1))},
                               Number(rows.value(row, 2)),
                               ""});
        return expired;
    });
}
