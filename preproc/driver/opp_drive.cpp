// Plays the compiler's side of the preprocessor interface: offers a source
// file record by record and writes the records the compiler would compile.
#include "OppDrive.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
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

int Usage(const std::string& message) {
    std::cerr << "opp-drive: " << message << "\n"
              << "usage: opp-drive gui|adis SOURCE OUTPUT [--records FILE] [--library FILE]\n";
    return 2;
}

int Fail(const std::string& message) {
    std::cerr << "opp-drive: " << message << "\n";
    return 2;
}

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
    std::vector<std::string> positional;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--records" || args[i] == "--library") {
            if (i + 1 == args.size()) return Usage(args[i] + " needs a file");
            std::string& target = args[i] == "--records" ? recordsPath : libraryPath;
            target = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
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

    void* library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) return Fail(std::string("cannot load library: ") + dlerror());
    const char* name = front == "gui" ? "cobol_preproc0linkgui" : "cobol_preproc0linkadis";
    auto entry = reinterpret_cast<EntryFunction>(dlsym(library, name));
    if (!entry) return Fail(std::string("cannot find ") + name + " in " + libraryPath);

    std::ofstream output(positional[2], std::ios::binary | std::ios::trunc);
    if (!output) return Fail("cannot write " + positional[2] + ": " + std::strerror(errno));
    std::ofstream records;
    if (!recordsPath.empty()) {
        records.open(recordsPath, std::ios::binary | std::ios::trunc);
        if (!records) return Fail("cannot write " + recordsPath + ": " + std::strerror(errno));
    }

    Compiler compiler(entry, sourcePath, output, recordsPath.empty() ? nullptr : &records);
    bool errors = false;
    try {
        errors = compiler.Run(sourceRecords);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    output.close();
    if (records.is_open()) records.close();
    if (!output || (!recordsPath.empty() && !records)) return Fail("cannot write the output");
    return errors ? 1 : 0;
}
