// Runs opp-drive on one fixture in its own process and checks every record
// against the fixture's expected records; when the fixture has a run
// transcript, also compiles the output with cobc and runs it against the
// recording bridge.
//
// Expected records are "<kind>|<text>" lines. "{entry N}" stands for the
// entry name of a program whose entry was made after N lines: "oge-N-C",
// C being the non-blank characters of every record before its first use;
// "{entry N +K}" adds K for source lines read before the name was made and
// handed back after it (an END PROGRAM header). Lines starting with "@"
// stand for an inserted block (see Expand).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "DialectShim.h"
#include "OppTexts.h"

namespace {

namespace fs = std::filesystem;
using ombrel::cobc::ReadFile;
using ombrel::cobc::RunCommand;
using ombrel::cobc::WriteFile;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Quote(const std::string& text) { return "'" + text + "'"; }

template <std::size_t N>
std::vector<std::string> Block(const std::string_view (&table)[N]) {
    std::vector<std::string> lines;
    for (std::string_view text : table) {
        std::string line = "1|       " + std::string(text);
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    return lines;
}

// An "@" line as the expected lines it stands for; "OPP-ENTRY-NAME"
// becomes "{entry N}" with the N given after the block's name.
std::vector<std::string> Expand(const std::string& directive) {
    std::istringstream in(directive.substr(1));
    std::string name, lines;
    in >> name >> std::ws;
    std::getline(in, lines);
    namespace t = opp::texts;
    std::vector<std::string> block;
    if (name == "special-names") block = Block(t::kSpecialNames);
    else if (name == "working-storage") block = Block(t::kWorkingStorage);
    else if (name == "positioned-storage") block = Block(t::kPositionedStorage);
    else if (name == "main-prologue") block = Block(t::kMainPrologue);
    else if (name == "called-prologue") block = Block(t::kCalledPrologue);
    else if (name == "initialize-body") block = Block(t::kInitializeBody);
    else if (name == "gui-start") block = Block(t::kGuiStart);
    else if (name == "adis-start") block = Block(t::kAdisStart);
    else if (name == "key-end") block = Block(t::kKeyEnd);
    else if (name == "open-window") block = Block(t::kOpenWindow);
    else if (name == "gui-constants") block = Block(t::kGuiConstants);
    else throw std::runtime_error("unknown block " + directive);
    for (std::string& line : block)
        if (const auto at = line.find(t::kEntryPlaceholder); at != std::string::npos)
            line.replace(at, t::kEntryPlaceholder.size(), "{entry " + lines + "}");
    return block;
}

long NonBlank(const std::string& record) {
    const auto bar = record.find('|');
    return static_cast<long>(std::count_if(record.begin() + static_cast<long>(bar + 1), record.end(),
                                           [](char c) { return c != ' '; }));
}

// Compares actual records with expected ones; prints the first difference.
bool CompareRecords(const std::vector<std::string>& actual, const std::vector<std::string>& expectedText) {
    std::vector<std::string> expected;
    for (const std::string& line : expectedText) {
        if (!line.empty() && line[0] == '@') {
            for (std::string& l : Expand(line)) expected.push_back(std::move(l));
        } else if (!line.empty() && line[0] != '#') {
            expected.push_back(line);
        }
    }
    long characters = 0;
    std::map<std::string, std::string> names;  // a program's name is made once
    for (std::size_t i = 0; i < std::max(actual.size(), expected.size()); ++i) {
        std::string want = i < expected.size() ? expected[i] : "<nothing>";
        if (const auto at = want.find("{entry "); at != std::string::npos) {
            const auto end = want.find('}', at);
            std::istringstream spec(want.substr(at + 7, end - at - 7));
            std::string lines;
            long held = 0;
            spec >> lines >> held;
            auto [it, made] = names.try_emplace(lines, "oge-" + lines + "-" + std::to_string(characters + held));
            want.replace(at, end + 1 - at, it->second);
        }
        const std::string got = i < actual.size() ? actual[i] : "<nothing>";
        if (want != got) {
            std::cerr << "record " << i + 1 << " differs\n  expected: " << want << "\n  actual:   " << got << "\n";
            for (std::size_t k = i > 3 ? i - 3 : 0; k < std::min(actual.size(), i + 4); ++k)
                std::cerr << "    " << k + 1 << ": " << actual[k] << "\n";
            return false;
        }
        if (i < actual.size()) characters += NonBlank(actual[i]);
    }
    return true;
}

// Whether a transcript line matches its expected line, in which "{digits N}"
// stands for N decimal digits (a date, for instance).
bool TranscriptLineMatches(const std::string& got, const std::string& want) {
    const auto at = want.find("{digits ");
    if (at == std::string::npos) return got == want;
    const auto end = want.find('}', at);
    const std::size_t n = std::stoul(want.substr(at + 8, end - at - 8));
    if (got.compare(0, at, want, 0, at) != 0 || got.size() < at + n) return false;
    for (std::size_t i = at; i < at + n; ++i)
        if (got[i] < '0' || got[i] > '9') return false;
    return TranscriptLineMatches(got.substr(at + n), want.substr(end + 1));
}

bool TranscriptMatches(const std::string& got, const std::string& want) {
    const auto gotLines = Lines(got), wantLines = Lines(want);
    if (gotLines.size() != wantLines.size()) return false;
    for (std::size_t i = 0; i < gotLines.size(); ++i)
        if (!TranscriptLineMatches(gotLines[i], wantLines[i])) return false;
    return true;
}

struct Options {
    std::string drive, mode, fixture, work, bridge;
};

int Preprocess(const Options& o, const std::string& source, const std::string& output, const std::string& records,
               const std::string& errors) {
    const std::string stdoutPath = records + ".stdout";
    const int status = RunCommand(Quote(o.drive) + " " + o.mode + " " + Quote(source) + " " + Quote(output) +
                                  " --records " + Quote(records) + " >" + Quote(stdoutPath) + " 2>" + Quote(errors));
    // Standard output carries only the library's ERR lines, and no fixture has one.
    if (const std::string out = ReadFile(stdoutPath); !out.empty()) {
        std::cerr << "standard output of opp-drive:\n" << out;
        return -1;
    }
    return status;
}

// An expected message with the fixture's source and output in place of
// "{source}" and "{output}".
std::string Placed(std::string want, const Options& o, const std::string& output) {
    for (std::size_t at; (at = want.find("{source}")) != std::string::npos;) want.replace(at, 8, o.fixture + ".cbl");
    for (std::size_t at; (at = want.find("{output}")) != std::string::npos;) want.replace(at, 8, output);
    return want;
}

int Check(const Options& o) {
    fs::remove_all(o.work);
    fs::create_directories(o.work);
    const std::string name = fs::path(o.fixture).filename();
    const std::string output = o.work + "/" + name + ".out";
    const std::string records = o.work + "/" + name + ".records";
    const std::string errors = o.work + "/" + name + ".stderr";
    const int status = Preprocess(o, o.fixture + ".cbl", output, records, errors);

    const auto expected = Lines(ReadFile(o.fixture + ".expected"));
    const auto actual = Lines(ReadFile(records));
    if (!CompareRecords(actual, expected)) return 1;
    // Unless the source itself passes column 72, no line to compile does.
    const auto sourceLines = Lines(ReadFile(o.fixture + ".cbl"));
    if (std::all_of(sourceLines.begin(), sourceLines.end(), [](const std::string& l) { return l.size() <= 72; }))
        for (const std::string& record : actual)
            if (record.rfind("1|", 0) == 0 && record.size() > 2 + 72) {
                std::cerr << "line past column 72: " << record << "\n";
                return 1;
            }
    const bool errorLines = std::any_of(expected.begin(), expected.end(), [](const std::string& l) {
        return l.rfind("6|", 0) == 0;
    });
    if (status != (errorLines ? 1 : 0) || fs::exists(output) == errorLines) {
        std::cerr << "opp-drive exited with " << status << (fs::exists(output) ? " and" : " and no")
                  << " output\n" << ReadFile(errors);
        return 1;
    }
    if (fs::exists(o.fixture + ".stderr")) {
        const std::string want = Placed(ReadFile(o.fixture + ".stderr"), o, output);
        if (ReadFile(errors) != want) {
            std::cerr << "standard error differs:\n" << ReadFile(errors) << "expected:\n" << want;
            return 1;
        }
    }
    if (!fs::exists(o.fixture + ".run")) return 0;

    // Compile and run against the recording bridge.
    if (fs::exists(o.fixture + ".sub.cbl")) {
        const std::string subOut = o.work + "/sub.out";
        if (Preprocess(o, o.fixture + ".sub.cbl", subOut, o.work + "/sub.records", o.work + "/sub.stderr") != 0 ||
            ombrel::cobc::CompileShimmed(o.work, "sub", ReadFile(subOut), "-m -debug") != 0) {
            std::cerr << "called program failed:\n" << ReadFile(o.work + "/sub.cobc.txt");
            return 1;
        }
    }
    // Built as the README builds a program: -debug checks what the generated code does too.
    if (ombrel::cobc::CompileShimmed(o.work, "prog", ReadFile(output), "-x -debug") != 0) {
        std::cerr << "cobc failed:\n" << ReadFile(o.work + "/prog.cobc.txt");
        return 1;
    }
    // What the preprocessor writes compiles cleanly: a warning reads as trouble to a user.
    for (const char* name : {"prog", "sub"})
        if (const std::string said = o.work + "/" + name + ".cobc.txt"; fs::exists(said) && !ReadFile(said).empty()) {
            std::cerr << "cobc warned:\n" << ReadFile(said);
            return 1;
        }
    std::string environment = "COB_LIBRARY_PATH=" + Quote(o.bridge + ":" + o.work);
    if (fs::exists(o.fixture + ".env"))
        for (const std::string& line : Lines(ReadFile(o.fixture + ".env")))
            if (!line.empty()) environment += " " + Quote(line);
    const int run = RunCommand("cd " + Quote(o.work) + " && env " + environment + " ./prog >run.txt 2>run-err.txt");
    const std::string transcript = ReadFile(o.work + "/run.txt");
    const std::string want = ReadFile(o.fixture + ".run");
    const std::string runErrors = ReadFile(o.work + "/run-err.txt");
    if (fs::exists(o.fixture + ".runerr") && runErrors != Placed(ReadFile(o.fixture + ".runerr"), o, output)) {
        std::cerr << "program's standard error differs:\n" << runErrors;
        return 1;
    }
    // A program that fails at run time has its exit status in <fixture>.exit.
    const int exit = fs::exists(o.fixture + ".exit") ? std::stoi(ReadFile(o.fixture + ".exit")) : 0;
    if (run != exit || !TranscriptMatches(transcript, want)) {
        std::cerr << "program exited with " << run << "; transcript:\n"
                  << transcript << "expected:\n"
                  << want << "standard error:\n"
                  << runErrors;
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--drive") o.drive = value;
        else if (key == "--mode") o.mode = value;
        else if (key == "--fixture") o.fixture = value;
        else if (key == "--work") o.work = value;
        else if (key == "--bridge") o.bridge = value;
    }
    if (o.drive.empty() || o.mode.empty() || o.fixture.empty() || o.work.empty()) {
        std::cerr << "usage: preproc_golden --drive FILE --mode gui|adis --fixture PATH --work DIR [--bridge DIR]\n";
        return 2;
    }
    try {
        return Check(o);
    } catch (const std::exception& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
}
