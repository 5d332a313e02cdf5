// A private folder for one test: a registry file whose log directory is the
// folder itself, and the system log written there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace session_test {

class TSandbox {
public:
    // `workers`: the event queue's ProcessingThreads and MaximumThreads (0:
    // the defaults).
    explicit TSandbox(int workers = 0)
    {
        char pattern[] = "/tmp/session-test.XXXXXX";
        if (::mkdtemp(pattern) == nullptr)
            throw std::runtime_error("no temporary folder");
        FDir = pattern;
        std::ofstream reg(RegistryPath());
        reg << "Windows Registry Editor Version 5.00\n\n"
            << "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\Logs]\n"
            << "\"LogDir\"=\"" << FDir << "\"\n";
        if (workers > 0)
            reg << "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ombrel\\OmbrelServer\\EventQueue]\n"
                << "\"ProcessingThreads\"=\"" << workers << "\"\n"
                << "\"MaximumThreads\"=\"" << workers << "\"\n";
    }
    ~TSandbox()
    {
        std::error_code ignored;
        std::filesystem::remove_all(FDir, ignored);
    }
    TSandbox(const TSandbox&) = delete;
    TSandbox& operator=(const TSandbox&) = delete;

    const std::string& Dir() const { return FDir; }
    std::string RegistryPath() const { return FDir + "/ombrel.reg"; }

    // Everything the system log wrote so far.
    std::string Log() const
    {
        std::string text;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(FDir + "/system", ignored)) {
            std::ifstream in(entry.path());
            text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    }

private:
    std::string FDir;
};

}  // namespace session_test
