// The settings of an application host, read from the registry at once: the
// applications it offers, its class path, the Java virtual machine with its
// options, and where the Java side writes its output. Rendered as the one
// configuration text that the Java side receives at start-up.
#pragma once

#include <string>
#include <vector>

// Which keys the settings come from.
enum class TOjHostKeySet {
    // JavaApps ("server..." values) and Java; both keys must exist.
    Java,
    // CobolApps ("app..." values) and Cobol; a missing key is created empty.
    Cobol,
};

class TOjHostConfiguration {
public:
    // The Java key set under the section name "server".
    TOjHostConfiguration();
    // Throws EExException when a Java key cannot be opened or JVM is missing.
    explicit TOjHostConfiguration(const std::string& sectionName,
                                  TOjHostKeySet keySet = TOjHostKeySet::Java);

    std::string GetConfigurationText() const;

    const std::string& GetJvm() const { return FJvm; }
    // Entries joined with ";".
    const std::string& GetClassPath() const { return FClassPath; }
    bool GetLogJvmMessages() const { return FLogJvmMessages; }
    bool GetIgnoreUnrecognizedOptions() const { return FIgnoreUnrecognizedOptions; }
    bool GetDumpConfigParams() const { return FDumpConfigParams; }
    // Factory classes in JNI form (Java) or application names as written (COBOL).
    const std::vector<std::string>& GetApplications() const { return FApplications; }
    const std::vector<std::string>& GetJvmOptions() const { return FJvmOptions; }
    const std::string& GetStdoutFile() const { return FStdoutFile; }
    const std::string& GetStderrFile() const { return FStderrFile; }
    // Java\posted-work-limit: how many runnables an application session may
    // have posted and not yet run (they wait while its client is away).
    int GetPostedWorkLimit() const { return FPostedWorkLimit; }
    // Java\session-handle-share: the percentage of the Java host's handles
    // that one application session may hold.
    int GetSessionHandleShare() const { return FSessionHandleShare; }
    // Java\application-handle-share: the percentage of the Java host's
    // handles that the sessions of one application may hold together.
    int GetApplicationHandleShare() const { return FApplicationHandleShare; }
    // Java\output-file-limit: the size in megabytes that stdout-file and
    // stderr-file each reach before they are rotated.
    int GetOutputFileLimit() const { return FOutputFileLimit; }
    const std::string& GetSectionName() const { return FSectionName; }

private:
    // Reads every value and logs the configuration text.
    void ReadConfiguration();
    void ReadApplications(const char* keyPath, const char* prefix, bool classNames);
    void ReadMachineSettings();
    void ReadOutputSettings(const char* keyPath);

    std::string FJvm;
    std::string FClassPath;
    bool FLogJvmMessages = true;
    bool FIgnoreUnrecognizedOptions = true;
    bool FDumpConfigParams = false;
    std::vector<std::string> FApplications;
    std::vector<std::string> FJvmOptions;
    std::string FStdoutFile;
    std::string FStderrFile;
    // A runnable holds a few hundred bytes: 10000 waiting keep a detached
    // session's memory to a few megabytes.
    int FPostedWorkLimit = 10000;
    // Room for a window of 100,000 components, and for other sessions.
    int FSessionHandleShare = 40;
    // Half the table: the other half is kept for the other applications'
    // sessions, whatever one application's sessions do.
    int FApplicationHandleShare = 50;
    // Two files of each stream at most: 40 MB of disk.
    int FOutputFileLimit = 10;
    std::string FSectionName;
    TOjHostKeySet FKeySet;
};
