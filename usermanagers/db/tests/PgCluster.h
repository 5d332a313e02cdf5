// A private PostgreSQL 15 cluster for one test binary: made in a fresh folder
// below /tmp, reachable only through its own Unix socket, seeded with the
// application role, its table and the password procedure, and removed at the
// end (a watchdog removes it too when the binary dies). Its service file
// (PGSERVICEFILE) names it as ombrel_test and ombrel_test2, and names as
// ombrel_test_down a socket in its folder where no server listens.
#pragma once

#include <memory>
#include <string>
#include <vector>

struct pg_conn;

class PgCluster {
public:
    static constexpr const char* AppUser = "ombrel_app";
    static constexpr const char* AppPassword = "app-pw/with@signs";
    static constexpr const char* AppDatabase = "ombrel";

    // Builds and starts the cluster; throws std::runtime_error with a clear
    // message (naming the packages when programs are missing).
    PgCluster();
    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    const std::string& Dir() const { return FDir; }
    std::string SocketPath() const { return FDir + "/.s.PGSQL.5432"; }
    std::string ServerLog() const;
    // Size of the server log now, to read only what follows.
    size_t ServerLogSize() const;

    void Stop();
    void Start();
    // pg_ctl restart: every session of the cluster ends, and it serves again.
    void Restart();

    // Runs the statements as the superuser in the given database; answers the
    // first column of the result's rows. Throws std::runtime_error on failure.
    std::vector<std::string> Psql(const std::string& sql, const std::string& database = AppDatabase) const;
    // The backend pids of the application role's sessions.
    std::vector<int> AppSessions() const;
    // A transaction of the superuser's that holds the table locked (ACCESS
    // EXCLUSIVE) until the answer is released.
    std::shared_ptr<pg_conn> LockTable(const std::string& table) const;
    // Stops (SIGSTOP) or resumes (SIGCONT) the server and every backend: a
    // database that answers nothing, its sockets open.
    void Freeze();
    void Thaw();
    // The superuser's name and password, for programs such as psql.
    const std::string& SuperPassword() const { return FSuperPassword; }

private:
    void Seed(const std::string& pwfile);
    std::string ServerOptions() const;
    void Remove();
    void Run(const std::vector<std::string>& args) const;
    std::vector<std::string> AsServerUser(const std::vector<std::string>& args) const;
    void SignalAll(int signal);

    std::string FBin;
    std::string FDir;
    std::string FSuperPassword;
    bool FRoot = false;
    int FWatchdog = -1;
};

// Keeps the cluster frozen (PgCluster::Freeze) while it lives, however the
// test ends.
struct PgFrozen {
    explicit PgFrozen(PgCluster& pg) : Pg(pg) { Pg.Freeze(); }
    ~PgFrozen() { Pg.Thaw(); }
    PgFrozen(const PgFrozen&) = delete;
    PgFrozen& operator=(const PgFrozen&) = delete;
    PgCluster& Pg;
};

// Keeps the cluster stopped (PgCluster::Stop: its sockets gone) while it
// lives, and starts it again however the test ends.
struct PgStopped {
    explicit PgStopped(PgCluster& pg) : Pg(pg) { Pg.Stop(); }
    ~PgStopped() { Pg.Start(); }
    PgStopped(const PgStopped&) = delete;
    PgStopped& operator=(const PgStopped&) = delete;
    PgCluster& Pg;
};

// The cluster of this test binary (PgEnvironment.cpp), made before its first
// test and removed after its last one.
PgCluster& TestCluster();
