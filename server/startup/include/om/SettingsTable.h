// Every setting that the server, its hosts and its user managers read under
// Software\Ombrel\OmbrelServer, one entry each. The start checks settings
// against this table alone, and docs/settings.md is generated from it, so a
// setting's range, default and sentence are written here once.
#pragma once

#include "om/ServerStartup.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

// How an entry's text is to be understood. Minimum and Maximum mean something for Number alone:
// omsettings::Other fills both with 0 for the other types, so code that checks a range has to look
// at the type first.
enum class TOmSettingType : uint8_t {
    // Both ends belong to the range, so 65535 is a valid Port. Special values are part of the
    // range too: SecurePort starts at 0 for "none", and QueueThreshold at -1.
    Number,  // a whole number in [Minimum, Maximum], checked at start in a checked section
    // The words a flag takes are spelt out in the entry's Values, since they differ by reader:
    // WindowsAuth has "1 (on) or 0", the Java host's flags "true or 1 (on), else off".
    Flag,    // "1" (or a text starting with it) is on, anything else off
    Text,
    Path,    // a file or folder; relative ones are taken from the server's folder
    // Where the items are not separated by commas, the entry's Values says so, as jvm-options does
    // with "options separated by blanks".
    List,    // several items separated by commas (and blanks where said)
    // Each Secret entry in OmSettings has "" as its Default, so a built-in value does not get into
    // anything generated from the table. Keep it so for a new entry, and say in Does what an empty
    // value means where that matters, as Connection does.
    Secret,  // a password or key: its default is built in and never shown
};

// This records when the reader looks at the value; it does not make the reader do so. Whoever
// moves a read, say from start-up to each session, has to change the entry by hand, or operators
// are told wrongly whether a restart is needed.
enum class TOmSettingRead : uint8_t {
    AtStart,     // read once while the server (or the host) starts: a change needs a restart
    FirstUse,    // read at its first use, then kept: a change needs a restart
    PerSession,  // read when a session (or its login) needs it: a change holds for new sessions
    PerCall,     // read at each use: a change holds at once
};

// An aggregate that Number and Other fill by position, so the order of the members is part of
// their code. Several neighbours are const char*: swapping two of them, or putting a new one
// between them, may still compile and shift texts into the wrong column. New members belong at the
// end with a default, as DefaultStands and Expands do. The pointers are not owned; the table gives
// them string literals, which live as long as the program.
struct TOmSetting {
    const char* Section;  // "Network"; "Apps\<application>" for what each application may set
    // Lookups compare the placeholder as plain text: OmFindSetting finds "server<n>" under
    // JavaApps but not "server1". A caller holding a real name has to turn it into the placeholder
    // first.
    const char* Name;     // "<n>" stands for any suffix, such as a number
    TOmSettingType Type;
    // Text even for numbers, and not checked against the range by the functions that build the
    // entry. It can be empty for a number as well: SecurePort under Apps\<application> has "" with
    // the range 1 to 65535, meaning that no port is set, so test for "" before converting it.
    const char* Default;  // as a value in the file would be written; "" for none
    // 64 bits wide because some byte limits need it: WebFilesLimit goes up to 1125899906842624,
    // which is 2 to the power of 50.
    int64_t Minimum;      // numbers only
    int64_t Maximum;
    // Number leaves this empty unless told otherwise. EnforceThreadingModel has both, the range 0
    // to 1 and the words "0 or 1".
    const char* Values;   // allowed values in words, when not a number range; "" for any
    TOmSettingRead Read;
    // Free text for people to read, which may name more than one reader, as LogDir's "server,
    // process host" does. It is no key to look anything up by.
    const char* Reader;   // who reads it: "server", "Java host", "user_db.so", ...
    const char* Does;     // one sentence, without its full stop
    // A number out of its range ends the start, or, where this is set, is
    // warned about once at start and its reader takes the default.
    bool DefaultStands = false;
    // Whether its readers replace %NAME% in it by the environment's NAME.
    bool Expands = true;
};

// A section under the server's key. In a checked section the start refuses a
// number out of its range and names each value that nothing reads; the values
// of an open section are the hosts' and the applications' own, whose names
// are free.
struct TOmSettingsSection {
    // The first part of a key alone, without a backslash, because OmSettingIsChecked compares it
    // with what OmSettingSectionOf cuts off. Letter case does not matter there.
    const char* Name;
    // Covers the values directly in the section. OmSettingIsChecked answers false for an entry in
    // a subkey, whatever stands here.
    bool Checked;
    const char* Does;
};

namespace omsettings {

// Builds an entry with a range. The parameters are not in the order of the members: values comes
// last so that it can be left out, and the body puts it back between the maximum and the read
// time. Being constexpr, it lets the whole table be a compile-time constant.
constexpr TOmSetting Number(const char* section, const char* name, const char* defaultValue, int64_t minimum,
                            int64_t maximum, TOmSettingRead read, const char* reader, const char* does,
                            const char* values = "")
{
    // Ten values in the members' order. DefaultStands and Expands are left out and so take false
    // and true; NumberOrDefault and Kept change them afterwards.
    return {section, name, TOmSettingType::Number, defaultValue, minimum, maximum, values, read, reader, does};
}

// A setting whose readers take %NAME% as written.
constexpr TOmSetting Kept(TOmSetting setting)
{
    // The parameter is a copy, so this wraps the result of Number or Other without either needing
    // one more parameter. The user_db entries use it: a ConnectionString that happens to contain a
    // text like %X% is then described as reaching its reader unchanged, not with a variable of the
    // environment put in.
    setting.Expands = false;
    return setting;
}

// A number whose readers take the default in place of a value out of range.
constexpr TOmSetting NumberOrDefault(const char* section, const char* name, const char* defaultValue,
                                     int64_t minimum, int64_t maximum, TOmSettingRead read, const char* reader,
                                     const char* does)
{
    // Goes through Number so that the members are filled in one place. MaxCreations shows the
    // effect of the flag: its range starts at 1 and its default is 4, so a 0 in the file brings a
    // warning at the start and then counts as 4, where a plain Number in a checked section would
    // end the start.
    TOmSetting setting = Number(section, name, defaultValue, minimum, maximum, read, reader, does);
    setting.DefaultStands = true;
    return setting;
}

// Builds an entry without a range; the type is the caller's choice. Do not pass
// TOmSettingType::Number here: the entry would get the range 0 to 0, which admits nothing but 0.
// Here values is required and stands before the read time, unlike in Number, so an entry changed
// from one to the other needs its arguments reordered.
constexpr TOmSetting Other(const char* section, const char* name, TOmSettingType type, const char* defaultValue,
                           const char* values, TOmSettingRead read, const char* reader, const char* does)
{
    // The two zeros fill Minimum and Maximum, which have no meaning for these types.
    return {section, name, type, defaultValue, 0, 0, values, read, reader, does};
}

// Compares two names without regard to the case of the letters A to Z, so "snmpport" equals
// "SnmpPort". It is written out by hand because the library's tolower depends on the locale and
// cannot run in a constant expression, which OmSettingIndex needs. Bytes outside A to Z must be
// equal as they are, so accented letters in different case count as different.
constexpr bool Same(std::string_view a, std::string_view b)
{
    // Besides settling names of unequal length at once, this keeps b[i] within bounds in the loop,
    // which runs over a's length alone.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Shifts a capital to its small letter: 'S' is 83, and 83 - 65 + 97 gives 115, 's'. The
        // sum is an int, hence the cast back to char.
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] - 'A' + 'a') : b[i];
        if (x != y)
            return false;
    }
    return true;
}

using enum TOmSettingRead;

}  // namespace omsettings

// In the order of the file's sections; a section's entries follow in the same
// order in OmSettings.
inline constexpr TOmSettingsSection OmSettingsSections[] = {
    {"Network", true, "The ports the server serves and who may reach them"},
    {"EventQueue", true, "The worker threads that run the clients' events"},
    {"SessionManager", true, "Sessions: how long a parked one is kept, and checks on applications"},
    {"Logs", true, "Where the system log and the access log go"},
    {"Authentication", true, "The shared secrets of tickets and client passwords"},
    {"BinaryFileStream", true, "The session store"},
    {"SessionStore", true, "The session store that every server of a fleet shares, and the store's limits"},
    {"Apps", false,
     "One key per application (`Apps\\<application>`) and the `Apps\\<default>` key that every application falls "
     "back to; the applications' own settings stand here too"},
    {"JavaApps", false, "The Java host's applications and class path"},
    {"Java", false, "The Java host's virtual machine"},
    {"CobolApps", false, "The COBOL host's applications"},
    {"Cobol", false, "The COBOL host's output"},
};

// An entry is known by its section and name together: SecurePort stands under Network and again
// under Apps\<application>, with different defaults. A second entry with the same pair would never
// be found, since lookups stop at the first. Being inline, the table is one object for the whole
// program, so pointers into it agree between source files. Long texts are made of adjacent
// literals that the compiler joins as they stand, so keep the blank at the end of each piece.
inline constexpr TOmSetting OmSettings[] = {
    // Network
    omsettings::Number("Network", "Port", OmDefaultPort, 1, 65535, omsettings::AtStart, "server",
                       "The TCP port on which thin clients connect"),
    omsettings::Number("Network", "SecurePort", "0", 0, 65535, omsettings::AtStart, "server",
                       "A second port whose connections count as secure (0: none); it does no encryption, so put a "
                       "TLS proxy in front of it"),
    omsettings::Number("Network", "Backlog", "100", 1, 65535, omsettings::AtStart, "server",
                       "How many connections may wait to be accepted on each port"),
    omsettings::Number("Network", "NetworkThreads", "0", 0, 256, omsettings::AtStart, "server",
                       "Threads that receive and send for the connections (0: one per core, at most 8)"),
    omsettings::Number("Network", "SnmpPort", "7777", 1, 65535, omsettings::AtStart, "server",
                       "The UDP port of the SNMP agent"),
    omsettings::Other("Network", "SnmpCommunity", TOmSettingType::Text, "public", "", omsettings::AtStart, "server",
                      "The one community that the read-only SNMP agent answers"),
    omsettings::Number("Network", "DrainSeconds", "300", 1, 86400, omsettings::FirstUse, "server",
                       "Seconds a drain lasts at most: then every session whose application parks is parked, its "
                       "user told, and the server stops"),
    omsettings::Number("Network", "DrainQuietSeconds", "5", 0, 3600, omsettings::FirstUse, "server",
                       "A drain ends once no session is open and no client has come for this many seconds (never "
                       "sooner after its start): the time a balancer's checks take to send new clients elsewhere"),
    omsettings::Other("Network", "ControlGroup", TOmSettingType::Text, "", "a group's name", omsettings::AtStart,
                      "server",
                      "The group whose members may use the control socket (ombrelctl) besides the server's own user; "
                      "empty: the server's user alone"),
    omsettings::Other("Network", "MetricsFrom", TOmSettingType::List, "127.0.0.1, ::1",
                      "addresses or CIDR ranges, IPv4 or IPv6", omsettings::AtStart, "server",
                      "Who may read the figures at /metrics on the web port (Prometheus's text format)"),
    omsettings::Other("Network", "TrustedProxies", TOmSettingType::List, "", "addresses or CIDR ranges, IPv4 or IPv6",
                      omsettings::AtStart, "server",
                      "Proxies and balancers whose PROXY header or forwarded address of the client is believed"),
    omsettings::Number("Network", "WebPort", "0", 0, 65535, omsettings::AtStart, "server",
                       "The HTTP port that serves the browser page and its WebSocket (0: none)"),
    omsettings::Other("Network", "WebOrigins", TOmSettingType::List, "", "origins such as https://portal.example.com",
                      omsettings::AtStart, "server",
                      "Origins besides the page's own whose pages may open sessions over the WebSocket"),
    omsettings::Other("Network", "WebDefaultApp", TOmSettingType::Text, "", "an application's name",
                      omsettings::AtStart, "server",
                      "The application that the browser page opens when its address names none"),
    omsettings::Other("Network", "WebHosts", TOmSettingType::List, "", "host names or addresses such as ombrel.example.com",
                      omsettings::AtStart, "server",
                      "Names besides localhost, the machine's host name and its addresses under which browsers may "
                      "reach the web port; a page or upgrade for any other Host is refused"),
    omsettings::Other("Network", "WebFiles", TOmSettingType::Path, "", "a folder", omsettings::AtStart, "server",
                      "The folder of the files that browsers send to applications and that applications send to "
                      "browsers (empty: the page takes and sends no files)"),
    omsettings::Number("Network", "WebUploadLimit", "10485760", 0, 2147483647, omsettings::AtStart, "server",
                       "The largest file in bytes that a browser may send into WebFiles"),
    omsettings::Number("Network", "WebSessionUploadLimit", "104857600", 0, 1099511627776, omsettings::AtStart,
                       "server", "The bytes of files that one session may send into WebFiles in all"),
    omsettings::Number("Network", "WebFilesLimit", "1073741824", 0, 1125899906842624, omsettings::AtStart, "server",
                       "The bytes that the folder WebFiles may hold in all: an upload that would pass it is refused"),
    omsettings::Other("Network", "WebImages", TOmSettingType::Path, "Apps\\<application>\\Images",
                      "a folder, with <application> for the application's name", omsettings::AtStart, "server",
                      "The folder from which the web port serves an application's images by name"),
    omsettings::Other("Network", "WebImageOrigins", TOmSettingType::List, "",
                      "origins such as https://images.example.com", omsettings::AtStart, "server",
                      "Origins besides the page's own from which the page shows images by address"),
    // EventQueue
    omsettings::Number("EventQueue", "ProcessingThreads", "1", 1, 1024, omsettings::AtStart, "server",
                       "Worker threads that run the clients' events from the start"),
    omsettings::Number("EventQueue", "MaximumThreads", "1", 1, 1024, omsettings::AtStart, "server",
                       "Worker threads at most: one more starts while every worker is busy and events wait"),
    omsettings::Number("EventQueue", "QueueThreshold", "-1", -1, 1000000, omsettings::AtStart, "server",
                       "Events queued after which one more worker starts, up to MaximumThreads (-1 or 0: by the "
                       "busy workers alone)"),
    omsettings::Number("EventQueue", "StackSize", "0", 0, 1 << 30, omsettings::AtStart, "server",
                       "The stack size in bytes of the server's new threads (0: the system's; below 1048576 it is "
                       "raised to 1048576)"),
    omsettings::Number("EventQueue", "LongCallSeconds", "60", 1, 86400, omsettings::AtStart, "server",
                       "Seconds after which an application's call that has not returned is logged as long"),
    // SessionManager
    omsettings::Number("SessionManager", "MaxTimeToSerialize", "10", 0, 1000000, omsettings::AtStart, "server",
                       "Minutes that a parked session waits for its user to come back"),
    omsettings::Number("SessionManager", "MaxPollSeconds", "0", 0, 21474836, omsettings::FirstUse, "server",
                       "The longest poll time in seconds that an application may give its client (0: no cap)"),
    omsettings::Number("SessionManager", "EnforceThreadingModel", "0", 0, 1, omsettings::AtStart, "server",
                       "1 refuses a line written to a session from a thread that does not run it", "0 or 1"),
    // Logs
    omsettings::Other("Logs", "LogDir", TOmSettingType::Path, "../logs", "a folder, not the root", omsettings::FirstUse,
                      "server, process host", "The folder of the logs and of the process host's program output"),
    omsettings::Other("Logs", "SystemLogDir", TOmSettingType::Path, "system", "", omsettings::FirstUse, "server",
                      "The folder of the daily system log, under LogDir when relative"),
    omsettings::Other("Logs", "AccessLogDir", TOmSettingType::Path, "access", "", omsettings::FirstUse, "server",
                      "The folder of the daily access log, under LogDir when relative"),
    omsettings::Number("Logs", "FiguresSeconds", "3600", 1, 86400, omsettings::AtStart, "server",
                       "Seconds between two lines of the server's figures in the system log"),
    // Authentication
    omsettings::Other("Authentication", "TicketPassword", TOmSettingType::Secret, "", "", omsettings::FirstUse, "server",
                      "The key of the session tickets that the server issues at a login; the server alone holds it"),
    omsettings::Other("Authentication", "ClientPasswordKey", TOmSettingType::Secret, "", "", omsettings::FirstUse,
                      "server",
                      "The key with which a client encrypts the password it sends to a user manager that checks "
                      "passwords itself; every client holds it (the web port tells the page in settings.json)"),
    omsettings::Other("Authentication", "ServerProofText", TOmSettingType::Secret, "", "", omsettings::FirstUse,
                      "server",
                      "The text that the server sends encrypted with ClientPasswordKey, so that a client can tell "
                      "that the server holds the same key; every client holds it"),
    omsettings::Other("Authentication", "PasswordPrefix", TOmSettingType::Secret, "", "", omsettings::FirstUse, "server",
                      "Text that a client puts before the user name inside its encrypted password; every client holds "
                      "it"),
    omsettings::Other("Authentication", "PasswordSuffix", TOmSettingType::Secret, "", "", omsettings::FirstUse, "server",
                      "Text that a client puts after the password inside its encrypted password; every client holds "
                      "it"),
    // BinaryFileStream
    omsettings::Other("BinaryFileStream", "Directory", TOmSettingType::Path, "SessionStore",
                      "a folder of this server's own, outside Web and Apps", omsettings::AtStart, "server",
                      "The folder of the session store, where parked sessions are written as they park; one "
                      "server at a time may use it"),
    // SessionStore
    omsettings::Other("SessionStore", "Connection", TOmSettingType::Secret, "", "a libpq connection string",
                      omsettings::AtStart, "server",
                      "The PostgreSQL database of the session store that every server of a fleet shares (empty: the "
                      "file store of BinaryFileStream\\Directory)"),
    omsettings::Number("SessionStore", "TimeoutSeconds", "5", 1, 600, omsettings::AtStart, "server",
                       "Seconds that each call to the session store may take"),
    omsettings::Number("SessionStore", "MaxSessionBytes", "67108864", 1024, 2147483647, omsettings::AtStart, "server",
                       "Bytes that a parked session may take in the store at most; a larger one is kept in memory "
                       "alone"),
    // Apps
    omsettings::Other("Apps\\<default>", "UserManager", TOmSettingType::Text, "", "a plug-in file name in the server's "
                      "folder, such as user_db.so", omsettings::AtStart, "server",
                      "The user-manager plug-in that authenticates users (empty: logins are refused)"),
    omsettings::Other("Apps\\<application>", "AuthExpr", TOmSettingType::Text, "", "", omsettings::PerSession,
                      "server", "A text sent to the client with the request to log in"),
    omsettings::Other("Apps\\<application>", "WindowsAuth", TOmSettingType::Flag, "0", "1 (on) or 0",
                      omsettings::PerSession, "server", "1 lets the client log in with Windows authentication"),
    omsettings::Other("Apps\\<application>", "PunchTicketUrl", TOmSettingType::Text, "", "an http or https address",
                      omsettings::PerSession, "server",
                      "The address where a web page's ticket is checked and punched (empty: tickets are checked "
                      "here alone)"),
    omsettings::NumberOrDefault("Apps\\<application>", "TicketAnswerSeconds", "60", 1, 2147483647, omsettings::PerSession,
                       "server", "Seconds that a client may keep its login ticket unanswered before it is cut off"),
    omsettings::NumberOrDefault("Apps\\<application>", "SecurePort", "", 1, 65535, omsettings::PerSession, "server",
                       "The port to which a client that asks for a secure connection on the plain port is sent "
                       "(a TLS proxy's)"),
    omsettings::Other("Apps\\<application>", "RegisterUrl", TOmSettingType::Text, "", "an address",
                      omsettings::PerSession, "server", "The address of a page where users register, given to the "
                      "client with the login"),
    omsettings::Other("Apps\\<application>", "ForgotPasswordUrl", TOmSettingType::Text, "", "an address",
                      omsettings::PerSession, "server",
                      "The address of a page for a forgotten password, given to the client with the login"),
    omsettings::NumberOrDefault("Apps\\<application>", "MaxCreations", "4", 1, 2147483647, omsettings::PerSession,
                       "server", "How many sessions of the application may be created at once; the others wait"),
    omsettings::NumberOrDefault("Apps\\<application>", "CreationWaitSeconds", "30", 1, 2147483647, omsettings::PerSession,
                       "server", "Seconds that a login waits for its turn to create the application before it is "
                       "told that the application is busy"),
    omsettings::Other("Apps\\<application>", "DoesAppRequireImmediateAuthentication", TOmSettingType::Flag, "0",
                      "1 (on) or 0", omsettings::AtStart, "process host",
                      "1 makes a process application ask for a login before it starts"),
    omsettings::Other("Apps\\<application>", "SharedLib", TOmSettingType::Path, "", "", omsettings::AtStart,
                      "COBOL host", "The library of a COBOL application"),
    omsettings::Other("Apps\\<application>", "EntryPoint", TOmSettingType::Text, "the application's name", "",
                      omsettings::AtStart, "COBOL host", "The entry of the COBOL application's factory in SharedLib"),
    omsettings::Number("Apps\\process_host", "Port", "-1", -1, 65535, omsettings::AtStart, "process host",
                       "The port on 127.0.0.1 where the process host's programs connect back (required to serve "
                       "process applications)"),
    omsettings::Other("Apps\\<default>", "UserManagerClass", TOmSettingType::Text, "", "a COBOL class name",
                      omsettings::AtStart, "COBOL user manager", "The COBOL class that authenticates users"),
    omsettings::Other("Apps\\<application>\\UserManagerJava", "class", TOmSettingType::Text, "",
                      "a Java class name", omsettings::PerSession, "Java user manager",
                      "The Java class that authenticates users of the application"),
    omsettings::Kept(omsettings::Other("Apps\\<application>\\user_db", "ConnectionString", TOmSettingType::Secret, "",
                      "role/password@service", omsettings::FirstUse, "user_db.so",
                      "The database that the database user manager asks (required)")),
    omsettings::Kept(omsettings::Other("Apps\\<application>\\user_db", "PWlookup_StoredProcName", TOmSettingType::Text, "",
                      "a procedure (IN varchar, OUT varchar)", omsettings::FirstUse, "user_db.so",
                      "The stored procedure that answers a user's password (required)")),
    omsettings::Kept(omsettings::Number("Apps\\<application>\\user_db", "PWlookup_ArrayLength", "128", 1, 1024,
                       omsettings::FirstUse, "user_db.so", "The longest password in characters")),
    omsettings::Kept(omsettings::Other("Apps\\<application>\\user_db", "PWlookup_ReturnsHexEncodedString", TOmSettingType::Flag, "false",
                      "true or false", omsettings::FirstUse, "user_db.so",
                      "true when the procedure answers the password hex-encoded")),
    omsettings::Kept(omsettings::Number("Apps\\<application>\\user_db", "TimeoutSeconds", "5", 1, 600, omsettings::FirstUse,
                       "user_db.so", "How long one login may wait for the database")),
    // JavaApps
    omsettings::Other("JavaApps", "server<n>", TOmSettingType::Text, "", "a Java class name", omsettings::AtStart,
                      "Java host", "The factory class of a Java application, one value each"),
    omsettings::Other("JavaApps", "classpath<n>", TOmSettingType::Path, "", "", omsettings::AtStart, "Java host",
                      "One entry of the Java class path, relative to the server's folder"),
    // Java
    omsettings::Other("Java", "JVM", TOmSettingType::Path, "", "the path of libjvm.so", omsettings::AtStart,
                      "Java host", "The Java virtual machine to load (required)"),
    omsettings::Other("Java", "jvm-options", TOmSettingType::List, "", "options separated by blanks",
                      omsettings::AtStart, "Java host", "Options given to the Java virtual machine"),
    omsettings::Other("Java", "ignore-unrecognized-options", TOmSettingType::Flag, "false", "true or 1 (on), else off",
                      omsettings::AtStart, "Java host",
                      "Whether the virtual machine ignores an option it does not know"),
    omsettings::Other("Java", "log-jvm-messages", TOmSettingType::Flag, "false", "true or 1 (on), else off",
                      omsettings::AtStart, "Java host", "Whether the virtual machine's messages go to the system log"),
    omsettings::NumberOrDefault("Java", "posted-work-limit", "10000", 1, 2147483647, omsettings::AtStart, "Java host",
                       "Runnables that may wait for an application at most"),
    omsettings::NumberOrDefault("Java", "session-handle-share", "40", 1, 100, omsettings::AtStart, "Java host",
                       "The percent of the host's handles that one session may hold"),
    omsettings::NumberOrDefault("Java", "application-handle-share", "50", 1, 100, omsettings::AtStart, "Java host",
                       "The percent of the host's handles that one application may hold"),
    omsettings::NumberOrDefault("Java", "output-file-limit", "10", 1, 2147483647, omsettings::AtStart, "Java host",
                       "Megabytes of stdout-file or stderr-file after which it is moved to <file>.1"),
    omsettings::Other("Java", "X-dump-config-params", TOmSettingType::Flag, "false", "true or 1 (on), else off",
                      omsettings::AtStart, "Java host", "Whether the host's settings are written out as it starts"),
    omsettings::Other("Java", "stdout-file", TOmSettingType::Path, "", "", omsettings::AtStart, "Java host",
                      "The file of Java's standard output"),
    omsettings::Other("Java", "stderr-file", TOmSettingType::Path, "", "", omsettings::AtStart, "Java host",
                      "The file of Java's standard error"),
    // CobolApps
    omsettings::Other("CobolApps", "app<n>", TOmSettingType::Text, "", "an application's name", omsettings::AtStart,
                      "COBOL host", "A COBOL application that the host serves, one value each"),
    omsettings::Other("CobolApps", "classpath<n>", TOmSettingType::Path, "", "", omsettings::AtStart, "COBOL host",
                      "One entry of the COBOL host's class path"),
    // Cobol
    omsettings::Other("Cobol", "X-dump-config-params", TOmSettingType::Flag, "false", "true or 1 (on), else off",
                      omsettings::AtStart, "COBOL host", "Whether the host's settings are written out as it starts"),
    omsettings::Other("Cobol", "stdout-file", TOmSettingType::Path, "", "", omsettings::AtStart, "COBOL host",
                      "The file of the COBOL host's standard output"),
    omsettings::Other("Cobol", "stderr-file", TOmSettingType::Path, "", "", omsettings::AtStart, "COBOL host",
                      "The file of the COBOL host's standard error"),
};

// The section that a table entry stands in: "Apps" for "Apps\<application>".
constexpr std::string_view OmSettingSectionOf(const TOmSetting& setting)
{
    // A view of the entry's own literal: nothing is copied, and the view returned stays valid
    // after the call.
    const std::string_view section = setting.Section;
    return section.substr(0, section.find('\\'));
}

// Whether the start holds this entry to its section's strict rules. Two things must be true: its
// section is marked Checked, and the entry stands directly in it. EventQueue\StackSize passes
// both. Apps\process_host's Port fails the first, because Apps is open, and would fail the second
// too, because it stands in a subkey.
constexpr bool OmSettingIsChecked(const TOmSetting& setting)
{
    // The first section whose name matches decides, and its answer is returned even when it is
    // false; the search does not go on.
    for (const TOmSettingsSection& section : OmSettingsSections)
        if (omsettings::Same(section.Name, OmSettingSectionOf(setting)))
            return section.Checked && std::string_view(setting.Section).find('\\') == std::string_view::npos;
    // Reached when no section has the entry's name. Such an entry counts as unchecked without any
    // message, so a new section has to be added to OmSettingsSections along with its first
    // setting.
    return false;
}

// The position of section\name in OmSettings, or std::size(OmSettings).
// (An index, not a pointer: compilers cannot always compare the address of
// an entry with null in a constant expression, under the sanitizers.)
constexpr std::size_t OmSettingIndex(std::string_view section, std::string_view name)
{
    // Counts along with the loop, so that it is the position of the entry being looked at.
    // "network" and "SNMPPORT" give 4, as Port, SecurePort, Backlog and NetworkThreads come before
    // SnmpPort.
    std::size_t index = 0;
    for (const TOmSetting& setting : OmSettings) {
        if (omsettings::Same(setting.Section, section) && omsettings::Same(setting.Name, name))
            return index;
        ++index;
    }
    // After a search without a match the count equals the number of entries, one past the last.
    // Compare it with std::size(OmSettings) before using it as an index.
    return index;
}

// The entry of section\name, or null.
inline const TOmSetting* OmFindSetting(std::string_view section, std::string_view name)
{
    // Meant for run time, where a null pointer is handier than an index past the end. The section
    // and name must be given as the table spells them, apart from letter case:
    // "Apps\<application>" with "MaxCreations" is found, while the key of a real application gives
    // null.
    const std::size_t index = OmSettingIndex(section, name);
    // The bound is tested before the address is taken, so a failed search never touches the table.
    // The pointer leads into the constant table: it stays valid for the life of the program and is
    // not to be freed.
    return index < std::size(OmSettings) ? &OmSettings[index] : nullptr;
}
