// Plays the compiler's side of the preprocessor interface: offers a source
// file record by record and writes the records the compiler would compile.
#include "OppDrive.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using oppdrive::Compiler;
using oppdrive::EntryFunction;
using oppdrive::FreeFormatLine;
using oppdrive::ReadSource;
using oppdrive::SourceRecords;

// Gives main the exit status for a bad command line. Status 2 stands for any failure to run the
// job at all, while 1 is kept for a source that came back with error lines.
int Usage(const std::string& message) {
    std::cerr << "opp-drive: " << message << "\n"
              << "usage: opp-drive gui|adis SOURCE OUTPUT [--records FILE] [--library FILE] [-I DIR]...\n";
    return 2;
}

int Fail(const std::string& message) {
    std::cerr << "opp-drive: " << message << "\n";
    return 2;
}

// The output, written under a temporary name beside it and renamed into
// place by Commit; otherwise the temporary file is removed with it.
class OutputFile {
public:
    // Takes the path alone and touches no file, so an object that is never opened leaves nothing
    // behind.
    explicit OutputFile(std::string path) : path_(std::move(path)) {}
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() {
        if (!temporary_.empty()) std::remove(temporary_.c_str());
    }

    // False with errno set when the file cannot be made.
    bool Open() {
        // mkstemp needs the six X at the very end and writes the chosen letters over them in
        // place, so the name must be a buffer of its own.
        std::string name = path_ + ".XXXXXX";
        const int fd = mkstemp(name.data());
        if (fd < 0) return false;
        // The mask can only be read by setting it, hence the second call that puts it back.
        // mkstemp makes the file for its owner alone; with a mask of 022 the file gets 0644, as an
        // ordinary new file would.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        close(fd);
        // Noted before the stream is opened, so that the destructor removes the file when that
        // open fails.
        temporary_ = name;
        stream_.open(temporary_, std::ios::binary | std::ios::trunc);
        return static_cast<bool>(stream_);
    }
    std::ostream& Stream() { return stream_; }
    bool Commit() {
        // Closing flushes the last bytes, so a full disk shows in the stream's state before the
        // rename puts the file in place.
        stream_.close();
        if (!stream_ || std::rename(temporary_.c_str(), path_.c_str()) != 0) return false;
        // An empty name tells the destructor that there is nothing left to remove.
        temporary_.clear();
        return true;
    }

private:
    std::string path_, temporary_;
    std::ofstream stream_;
};

// The folder of the running program, or "." when it cannot be told. readlink writes no terminating
// null, so the string is built from the returned length.
std::string ProgramFolder() {
    std::vector<char> path(4096);
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (n <= 0) return ".";
    std::string exe(path.data(), static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string recordsPath, libraryPath;
    std::vector<std::string> positional, copyDirectories;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-I") {
            if (i + 1 == args.size()) return Usage("-I needs a directory");
            copyDirectories.push_back(args[++i]);
        } else if (args[i] == "--records" || args[i] == "--library") {
            if (i + 1 == args.size()) return Usage(args[i] + " needs a file");
            // The target is chosen while i still stands on the option; the next line moves i on to
            // its value.
            std::string& target = args[i] == "--records" ? recordsPath : libraryPath;
            target = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    // An option that is not known lands among the positional arguments and is caught by this
    // count.
    if (positional.size() != 3) return Usage("wrong number of arguments");
    const std::string& front = positional[0];
    if (front != "gui" && front != "adis") return Usage("unknown front end '" + front + "'");
    const std::string& sourcePath = positional[1];
    if (libraryPath.empty()) libraryPath = ProgramFolder() + "/libcobol_preproc.so";

    std::string source;
    if (!ReadSource(sourcePath, source)) return Fail("cannot read " + sourcePath + ": " + std::strerror(errno));

    const std::vector<std::string> sourceRecords = SourceRecords(source);
    if (const std::size_t line = FreeFormatLine(sourceRecords))
        return Fail(sourcePath + ":" + std::to_string(line) +
                    ": free-format source; opp-drive reads fixed format only (indicator in column 7, code in columns "
                    "8 to 72)");

    // cobc would name the preprocessed file's line; the build goes on to it.
    for (const auto& [line, name] : oppdrive::MissingCopybooks(sourceRecords, copyDirectories))
        std::cerr << sourcePath << ':' << line << ": warning: " << name << ": No such file or directory\n";

    // RTLD_NOW resolves every symbol here, so an incomplete library fails at loading and not
    // halfway through a source.
    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return Fail(std::string("cannot load library: ") + dlerror());
    const char* name = front == "gui" ? "cobol_preproc0linkgui" : "cobol_preproc0linkadis";
    auto entry = reinterpret_cast<EntryFunction>(dlsym(library, name));
    if (!entry) return Fail(std::string("cannot find ") + name + " in " + libraryPath);

    const std::string& outputPath = positional[2];
    std::error_code same;
    // Compares the files and not the spelling, so links are caught too. It must come before the
    // output is made, because a failed run removes outputPath. For an output that does not exist
    // yet the call gives false.
    if (std::filesystem::equivalent(sourcePath, outputPath, same))
        return Fail(outputPath + " is the source; name another output");
    OutputFile output(outputPath);
    if (!output.Open()) return Fail("cannot write " + outputPath + ": " + std::strerror(errno));
    std::ofstream records;
    if (!recordsPath.empty()) {
        records.open(recordsPath, std::ios::binary | std::ios::trunc);
        if (!records) return Fail("cannot write " + recordsPath + ": " + std::strerror(errno));
    }

    // A run that fails leaves no output, not even one of an earlier run, so
    // that a build that goes on regardless finds nothing to compile.
    auto noOutput = [&outputPath](int status, const std::string& message) {
        std::error_code ignored;
        std::filesystem::remove(outputPath, ignored);
        if (!message.empty()) std::cerr << "opp-drive: " << message << "\n";
        std::cerr << "opp-drive: " << outputPath << " not written\n";
        return status;
    };
    Compiler compiler(entry, sourcePath, output.Stream(), recordsPath.empty() ? nullptr : &records);
    compiler.MapLines(sourcePath, outputPath);
    bool errors = false;
    try {
        // The records checked for free format and for copybooks are the very ones offered, so line
        // numbers agree in all messages.
        errors = compiler.Run(sourceRecords);
    } catch (const std::exception& e) {
        return noOutput(2, e.what());
    }
    // Closed before the test below, so that a failed final flush counts as a failure.
    if (records.is_open()) records.close();
    if (!recordsPath.empty() && !records) return noOutput(2, "cannot write " + recordsPath);
    // No message of its own: the compiler object has already written the error lines. Returning
    // before Commit leaves the temporary file to the destructor.
    if (errors) return noOutput(1, "");
    if (!output.Commit()) return noOutput(2, "cannot write " + outputPath + ": " + std::strerror(errno));
    return 0;
}
