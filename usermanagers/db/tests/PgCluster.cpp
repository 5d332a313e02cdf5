/*
 * Builds a throwaway PostgreSQL cluster by running initdb and pg_ctl as child processes, and talks
 * to it with libpq through a Unix socket in the cluster's own folder. Construction has a fixed
 * order: check the programs, make the folder and password file, fork the watchdog, then
 * initialise, start and seed the server. Run starts the server programs for the methods here and
 * turns a bad exit into an exception that carries the ends of the logs. Psql and the seeding go
 * through Exec, which opens a new connection for each call, while freezing signals the processes
 * found in /proc.
 */
#include "PgCluster.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char* Packages = "install the Debian packages postgresql and postgresql-client (PostgreSQL 15)";

// Each byte gives two digits, high half first: 0xAF becomes "af", so 16 bytes make a password of
// 32 characters with nothing in it to quote.
std::string RandomHex(size_t bytes)
{
    std::ifstream in("/dev/urandom", std::ios::binary);
    std::string out;
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < bytes; ++i) {
        const auto c = static_cast<unsigned char>(in.get());
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// At most the last 2000 bytes. A file that cannot be opened gives an empty string, so Run can
// still build its message when initdb fails before server.log exists.
std::string Tail(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    const std::string text = s.str();
    return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

using PgConnPtr = std::unique_ptr<PGconn, decltype(&PQfinish)>;

PgConnPtr Connect(const std::string& dir, const std::string& user, const std::string& password,
                  const std::string& database)
{
    const char* keys[] = {"host", "port", "user", "password", "dbname", nullptr};
    // libpq takes a host that begins with a slash as the folder of a Unix socket; the port then
    // only picks the file name .s.PGSQL.5432 in it.
    const char* values[] = {dir.c_str(), "5432", user.c_str(), password.c_str(), database.c_str(), nullptr};
    // A server working through a burst of connections that a test left in
    // its socket's queue (logins to it while frozen) refuses more for a
    // while: "Resource temporarily unavailable".
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    PgConnPtr conn(PQconnectdbParams(keys, values, 0), &PQfinish);
    // Only the text for EAGAIN is tried again, every 50 ms; another error, such as a wrong
    // password, leaves the loop at once and is thrown below.
    while (PQstatus(conn.get()) != CONNECTION_OK &&
           std::string(PQerrorMessage(conn.get())).find(std::strerror(EAGAIN)) != std::string::npos &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        conn.reset(PQconnectdbParams(keys, values, 0));
    }
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error("cannot connect to the test cluster as " + user + ": " + PQerrorMessage(conn.get()));
    return conn;
}

// The connection closes on return, so session settings, temporary tables and an open transaction
// do not carry over to the next call. Of several statements in one string, PQexec answers the last
// result only.
std::vector<std::string> Exec(const std::string& dir, const std::string& user, const std::string& password,
                              const std::string& database, const std::string& sql)
{
    PgConnPtr conn = Connect(dir, user, password, database);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(conn.get(), sql.c_str()), &PQclear);
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw std::runtime_error("SQL failed on the test cluster: " + std::string(PQerrorMessage(conn.get())) + sql);
    std::vector<std::string> rows;
    // A command without a result set has no tuples and gives an empty vector. A NULL reads as an
    // empty string here, just like an empty text.
    for (int i = 0; i < PQntuples(result.get()); ++i)
        rows.emplace_back(PQgetvalue(result.get(), i, 0));
    return rows;
}

} // namespace

PgCluster::PgCluster()
{
    FBin = "/usr/lib/postgresql/15/bin";
    for (const char* program : {"initdb", "pg_ctl", "postgres"})
        if (access((FBin + "/" + program).c_str(), X_OK) != 0)
            throw std::runtime_error(FBin + "/" + program + " is missing: " + Packages);
    // PostgreSQL refuses to run as root, so a root test run hands the server programs to the user
    // postgres through runuser (see AsServerUser).
    FRoot = geteuid() == 0;
    if (FRoot && (!getpwnam("postgres") || access("/usr/sbin/runuser", X_OK) != 0))
        throw std::runtime_error("running as root needs the user postgres and runuser: " + std::string(Packages));

    // mkdtemp writes the final name over the X's, so this has to be a writable array, and it makes
    // the folder with access for its owner alone.
    char dir[] = "/tmp/userdb-pg.XXXXXX";
    if (!mkdtemp(dir))
        throw std::runtime_error(std::string("mkdtemp failed: ") + std::strerror(errno));
    FDir = dir;
    const std::string pwfile = FDir + "/su.pw";
    FSuperPassword = RandomHex(16);
    {
        const int fd = open(pwfile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0 || write(fd, FSuperPassword.data(), FSuperPassword.size()) != static_cast<ssize_t>(FSuperPassword.size()))
            throw std::runtime_error("cannot write " + pwfile);
        close(fd);
    }
    // initdb and the server run as postgres in this case: they must read the password file and
    // create the data folder and the log inside a folder that only its owner may enter.
    if (FRoot) {
        const passwd* pw = getpwnam("postgres");
        if (chown(FDir.c_str(), pw->pw_uid, pw->pw_gid) != 0 || chown(pwfile.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot hand " + FDir + " to the user postgres");
    }

    // Removes the cluster when this process ends without the destructor; a
    // cluster left frozen (Freeze) is resumed first, or it would not stop.
    const std::string resume = "p=$(head -n 1 " + ShellQuote(FDir + "/data/postmaster.pid") +
                               " 2>/dev/null) && kill -CONT $p && pkill -CONT -P $p; ";
    const std::string stop = ShellQuote(FBin + "/pg_ctl") + " -D " + ShellQuote(FDir + "/data") + " stop -m immediate";
    // kill -0 sends nothing and only tests whether the process still exists, once a second. The
    // script is put together before the fork, so getpid() names the test process and not the
    // watchdog itself.
    const std::string script = "while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done; " +
                               resume + (FRoot ? "runuser -u postgres -- " : "") + stop + " >/dev/null 2>&1; rm -rf " +
                               ShellQuote(FDir);
    const std::string null = "/dev/null";
    FWatchdog = fork();
    if (FWatchdog == 0) {
        // As leader of a new session, the watchdog does not get the terminal's Ctrl-C, and its
        // process group, with the sleep it is running, can be killed as one in Remove.
        setsid();
        const int fd = open(null.c_str(), O_RDWR);
        // Without this the watchdog would keep the test's output pipe open, and a program reading
        // that pipe to its end would go on waiting.
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
        // Reached only when the shell cannot be started; _exit skips the exit handlers and static
        // destructors that the child copied from the test process.
        _exit(127);
    }

    // A constructor that throws gets no destructor call, so a half-built cluster has to be taken
    // down here.
    try {
        Seed(pwfile);
    } catch (...) {
        Remove();
        throw;
    }
}

void PgCluster::Seed(const std::string& pwfile)
{
    // The socket asks for a password even from local users, and the rules for TCP connections
    // reject them all. initdb takes the superuser's password from the file, so it does not appear
    // among the arguments.
    Run({FBin + "/initdb", "-D", FDir + "/data", "-U", "postgres", "--auth-local=scram-sha-256", "--auth-host=reject",
         "--pwfile=" + pwfile, "-E", "UTF8", "--locale=C.UTF-8", "--no-sync"});
    Start();

    {
        std::ofstream services(FDir + "/pg_service.conf");
        for (const char* name : {"ombrel_test", "ombrel_test2"})
            services << "[" << name << "]\nhost=" << FDir << "\nport=5432\ndbname=" << AppDatabase << "\n\n";
        // Where no server listens: an address out of reach.
        services << "[ombrel_test_down]\nhost=" << FDir << "\nport=5433\ndbname=" << AppDatabase << "\n\n";
    }
    // libpq looks this up in the environment of the process, so a library loaded into the test
    // binary finds the service names too.
    setenv("PGSERVICEFILE", (FDir + "/pg_service.conf").c_str(), 1);
    // libpq fills parameters that neither the caller nor the service sets from these variables; a
    // PGHOSTADDR left in the shell would lead connections away from the socket.
    for (const char* name : {"PGHOST", "PGHOSTADDR", "PGPORT", "PGDATABASE", "PGUSER", "PGPASSWORD", "PGSERVICE"})
        unsetenv(name);

    Psql("CREATE ROLE " + std::string(AppUser) + " LOGIN PASSWORD '" + AppPassword + "'", "postgres");
    // Sent on its own because CREATE DATABASE cannot run inside a transaction, and statements sent
    // together in one PQexec share one.
    Psql("CREATE DATABASE " + std::string(AppDatabase) + " OWNER " + AppUser, "postgres");
    // Run as the application role, which therefore owns the table and the procedure and needs no
    // grants. The rows cover an empty password, a NULL, outer spaces, hex digits (616263 is abc)
    // and 200 characters. For an unknown login, SELECT INTO leaves the output NULL, the same
    // answer as for carol. Logins beginning with slow take 0.2 s, those beginning with slower 3 s.
    Exec(FDir, AppUser, AppPassword, AppDatabase, R"SQL(
CREATE TABLE app_users(login text PRIMARY KEY, password text);
INSERT INTO app_users VALUES
  ('alice', 'wonderland'), ('bob', ''), ('carol', NULL), ('dave', '  spaced  '),
  ('hexy', '616263'), ('long', repeat('x', 200));
CREATE PROCEDURE pw_lookup(i_login IN varchar, o_password OUT varchar)
LANGUAGE plpgsql AS $$
BEGIN
  IF i_login = 'boom' THEN
    RAISE EXCEPTION 'lookup refused for %', i_login;
  END IF;
  IF starts_with(i_login, 'slow') THEN
    -- 'slower…' stays long enough to be seen busy on a loaded machine.
    PERFORM pg_sleep(CASE WHEN starts_with(i_login, 'slower') THEN 3 ELSE 0.2 END);
    o_password := 'snail';
    RETURN;
  END IF;
  SELECT password INTO o_password FROM app_users WHERE login = i_login;
END
$$;
)SQL");
}

PgCluster::~PgCluster()
{
    Remove();
}

void PgCluster::Remove()
{
    if (FWatchdog > 0) {
        // The negative number addresses the watchdog's whole process group; waitpid then collects
        // the dead child so that no zombie stays behind.
        kill(-FWatchdog, SIGKILL);
        waitpid(FWatchdog, nullptr, 0);
    }
    // The server may be stopped already or may not have been initialised. A failure is dropped
    // because the folder still has to go, and because an exception leaving the destructor would
    // end the process.
    try {
        Run({FBin + "/pg_ctl", "-D", FDir + "/data", "stop", "-m", "immediate"});
    } catch (...) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(FDir, ignored);
}

std::string PgCluster::ServerLog() const
{
    std::ifstream in(FDir + "/server.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Answers 0 while there is no log file.
size_t PgCluster::ServerLogSize() const
{
    struct stat st{};
    return stat((FDir + "/server.log").c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
}

// Fast mode ends open sessions instead of waiting for them, yet shuts down cleanly, so the next
// start needs no crash recovery.
void PgCluster::Stop()
{
    Run({FBin + "/pg_ctl", "-D", FDir + "/data", "-w", "stop", "-m", "fast"});
}

// With -w, pg_ctl returns once the server accepts connections, or fails after 30 s and makes Run
// throw. The log is appended to, so offsets from ServerLogSize stay valid across restarts.
void PgCluster::Start()
{
    Run({FBin + "/pg_ctl", "-D", FDir + "/data", "-l", FDir + "/server.log", "-w", "-t", "30", "-o", ServerOptions(),
         "start"});
}

void PgCluster::Restart()
{
    Run({FBin + "/pg_ctl", "-D", FDir + "/data", "-l", FDir + "/server.log", "-w", "-t", "30", "-m", "fast", "-o",
         ServerOptions(), "restart"});
}

// An empty listen_addresses means no TCP at all, and -k puts the socket in the cluster's folder.
// log_statement=all writes the statements the server receives to the text that ServerLog returns.
// pg_ctl passes these options through a shell, where the folder's name needs no quoting: mkdtemp
// adds only letters and digits.
std::string PgCluster::ServerOptions() const
{
    return "-c listen_addresses='' -k " + FDir +
           " -p 5432 -c fsync=off -c max_connections=50 -c shared_buffers=16MB -c log_statement=all";
}

std::vector<std::string> PgCluster::Psql(const std::string& sql, const std::string& database) const
{
    return Exec(FDir, "postgres", FSuperPassword, database, sql);
}

// The role name in the query repeats AppUser and must change with it. The query's own session
// belongs to the superuser and is not counted; the order lets two answers be compared directly.
std::vector<int> PgCluster::AppSessions() const
{
    std::vector<int> pids;
    for (const std::string& pid :
         Psql("SELECT pid FROM pg_stat_activity WHERE usename = 'ombrel_app' ORDER BY pid", "postgres"))
        pids.push_back(std::atoi(pid.c_str()));
    return pids;
}

std::vector<std::string> PgCluster::AsServerUser(const std::vector<std::string>& args) const
{
    if (!FRoot)
        return args;
    std::vector<std::string> wrapped = {"/usr/sbin/runuser", "-u", "postgres", "--"};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    return wrapped;
}

void PgCluster::Run(const std::vector<std::string>& args) const
{
    // argv points into these strings, so they must live until the child has called execv.
    const std::vector<std::string> command = AsServerUser(args);
    const std::string output = FDir + "/setup.log";
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
        const int null = open("/dev/null", O_RDONLY);
        // The child works in the cluster's folder because the user postgres may have no access to
        // the caller's directory. Exit code 126 means this preparation failed, 127 that the
        // program could not be started.
        if (chdir(FDir.c_str()) != 0 || out < 0 || null < 0)
            _exit(126);
        fchmod(out, 0666);
        dup2(null, 0);
        dup2(out, 1);
        dup2(out, 2);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    // The number in the message is the raw wait status, not the exit code: exit code 1 shows as
    // 256, and 127 as 32512.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(args[0] + " failed (" + std::to_string(status) + "):\n" + Tail(output) + "\n" +
                                 Tail(FDir + "/server.log"));
}

std::shared_ptr<pg_conn> PgCluster::LockTable(const std::string& table) const
{
    // BEGIN leaves the transaction open after PQexec returns, so the lock lasts as long as the
    // connection. When the last copy of the returned pointer goes, PQfinish closes it and the
    // server rolls back, which frees the table.
    PgConnPtr conn = Connect(FDir, "postgres", FSuperPassword, AppDatabase);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(
        PQexec(conn.get(), ("BEGIN; LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE").c_str()), &PQclear);
    if (PQresultStatus(result.get()) != PGRES_COMMAND_OK)
        throw std::runtime_error("cannot lock " + table + ": " + PQerrorMessage(conn.get()));
    return std::shared_ptr<pg_conn>(conn.release(), &PQfinish);
}

void PgCluster::SignalAll(int signal)
{
    // The first line of postmaster.pid is the server's process id; the file is there only while
    // the cluster runs.
    std::ifstream pidFile(FDir + "/data/postmaster.pid");
    int postmaster = 0;
    if (!(pidFile >> postmaster) || postmaster <= 0)
        throw std::runtime_error("no postmaster.pid in " + FDir);
    // The server first when stopping, so that it starts no backend meanwhile.
    std::vector<int> pids{postmaster};
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        // Only the all-digit names in /proc are processes.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // The line reads like "812 (postgres) S 800 ...". The name in brackets may itself hold
        // spaces or brackets, so the search is for the last one; two characters further on, the
        // state S and the parent 800 follow. A process that ended meanwhile gives an empty line
        // and is skipped.
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 2));
        std::string state;
        int parent = 0;
        if (fields >> state >> parent && parent == postmaster)
            pids.push_back(std::atoi(name.c_str()));
    }
    for (int pid : pids)
        kill(pid, signal);
}

void PgCluster::Freeze()
{
    SignalAll(SIGSTOP);
}

void PgCluster::Thaw()
{
    SignalAll(SIGCONT);
}
