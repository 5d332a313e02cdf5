// Plays the compiler's side of the preprocessor interface: offers a source
// file record by record and writes the records the compiler would compile.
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

constexpr std::size_t kRecordLength = 80;
constexpr std::size_t kTabStop = 8;
constexpr std::size_t kMaxEndOffers = 1000000;

using EntryFunction = int32_t (*)(uint8_t*, char*, uint8_t*, uint8_t*);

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

bool ReadSource(const std::string& path, std::string& text) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    char buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const bool failed = std::ferror(file);
    std::fclose(file);
    return !failed;
}

// One source line as a record: CR dropped, tabs expanded, cut or padded to 80.
std::string ToRecord(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string record;
    for (char c : line) {
        if (c == '\t') record.append(kTabStop - record.size() % kTabStop, ' ');
        else record += c;
        if (record.size() >= kRecordLength) break;
    }
    record.resize(kRecordLength, ' ');
    return record;
}

std::vector<std::string> SourceRecords(const std::string& text) {
    std::vector<std::string> records;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        records.push_back(ToRecord(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    return records;
}

std::string TrimRight(std::string_view text) {
    const auto end = text.find_last_not_of(' ');
    return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string Trim(std::string_view text) {
    const auto start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string() : TrimRight(text.substr(start));
}

class Compiler {
public:
    Compiler(EntryFunction entry, std::string source, std::ostream& output, std::ostream* records)
        : entry_(entry), source_(std::move(source)), output_(output), records_(records) {}

    // Returns whether an error line came back.
    bool Run(const std::vector<std::string>& lines) {
        std::memset(record_, ' ', kRecordLength);
        Call();  // Mode 0: a new compilation
        mode_ = 1;
        for (std::size_t n = 1; n <= lines.size(); ++n) {
            offered_ = n;
            std::memcpy(record_, lines[n - 1].data(), kRecordLength);
            const uint8_t block[5] = {0, 0, 1, static_cast<uint8_t>(n >> 8 & 0xFF), static_cast<uint8_t>(n & 0xFF)};
            std::memcpy(info_, block, sizeof block);
            CallAndCollect();
        }
        // End of source until nothing is left; a library that never says so
        // is stopped.
        for (std::size_t offers = 0;; ++offers) {
            if (offers == kMaxEndOffers) throw std::runtime_error("the library never finished the source");
            std::memset(info_, 0, sizeof info_);
            if (!CallAndCollect()) break;
        }
        return sawError_;
    }

private:
    void Call() { entry_(&mode_, record_, info_, &ready_); }

    // Offers what is in the buffer, then collects while lines wait; returns
    // whether the offer answered with a line.
    bool CallAndCollect() {
        Call();
        const bool line = Take();
        while (ready_ >= 2) {
            Call();
            Take();
        }
        return line;
    }

    bool Take() {
        if (ready_ == 0) return false;
        if (ready_ == 1 && info_[1] == 0 && info_[2] == 0) return false;  // nothing left
        const unsigned kind = info_[2];
        const std::string text = TrimRight(std::string_view(record_, kRecordLength));
        if (records_) *records_ << kind << '|' << text << '\n';
        if (kind == 1 || kind == 32) output_ << text << '\n';
        if (kind == 6) {
            sawError_ = true;
            std::cerr << source_ << ':' << offered_ << ": " << Trim(std::string_view(record_ + 7, kRecordLength - 7))
                      << '\n';
        }
        return true;
    }

    EntryFunction entry_;
    std::string source_;
    std::ostream& output_;
    std::ostream* records_;
    uint8_t mode_ = 0;
    uint8_t ready_ = 0;
    char record_[kRecordLength];
    uint8_t info_[5] = {};
    std::size_t offered_ = 0;
    bool sawError_ = false;
};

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
        errors = compiler.Run(SourceRecords(source));
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    output.close();
    if (records.is_open()) records.close();
    if (!output || (!recordsPath.empty() && !records)) return Fail("cannot write the output");
    return errors ? 1 : 0;
}
