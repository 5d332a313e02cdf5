// Drives the GUI entry with a generated program, record by record, as the
// compiler does, and reports the records handled per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Feeds a generated source to the preprocessor entry through four shared buffers: a mode byte, an
// 80-byte record, a small info array and a ready flag. Each benchmark iteration makes one opening
// call with mode 0, then offers every source line with mode 1, and finally offers without text
// until the entry reports nothing more. The program is built once, outside the timed loop.
extern "C" int32_t cobol_preproc0linkgui(uint8_t* mode, char* record, uint8_t* info, uint8_t* ready);

namespace {

// Exactly 80 characters come out: short text is padded with spaces and longer text is cut. The
// copy into the record buffer relies on that length.
std::string Record(const std::string& text) {
    std::string record = text;
    record.resize(80, ' ');
    return record;
}

// A GUI program of about `lines` lines: a screen of controls and a long
// procedure division of ordinary and screen statements.
std::vector<std::string> Program(int64_t lines) {
    std::vector<std::string> program = {
        "       identification division.", "       program-id. bench.", "       data division.",
        "       working-storage section.", "       01 name-val pic x(20).", "       01 w usage handle.",
        "       screen section.", "       01 main-scr."};
    for (int i = 0; i < 20; ++i) {
        program.push_back("           05 label 'Label " + std::to_string(i) + "' line " + std::to_string(i + 1) +
                          " col 2.");
        program.push_back("           05 fld-" + std::to_string(i) + " entry-field line + 0 col 20 size 20");
        program.push_back("              value name-val.");
    }
    program.push_back("       procedure division.");
    program.push_back("           display window handle in w title 'Bench' size 80 lines 25.");
    // The 70 lines before this grow by blocks of eight, so the size overshoots a little: asking
    // for 10000 gives 10006, and 10007 with the closing statement.
    while (static_cast<int64_t>(program.size()) < lines) {
        program.push_back("           move 'some text' to name-val");
        program.push_back("           if name-val = spaces");
        program.push_back("               display main-scr upon w");
        program.push_back("           end-if");
        program.push_back("      * a comment line");
        program.push_back("           accept main-scr.");
        program.push_back("           modify fld-1 value = name-val.");
        program.push_back("           compute x = x + 1.");
    }
    program.push_back("           stop run.");
    for (std::string& line : program) line = Record(line);
    return program;
}

void PreprocessGuiProgram(benchmark::State& state) {
    const std::vector<std::string> program = Program(state.range(0));
    int64_t handled = 0;
    for (auto _ : state) {
        uint8_t mode = 0, ready = 0, info[5] = {};
        char record[80];
        cobol_preproc0linkgui(&mode, record, info, &ready);
        mode = 1;
        // The info bytes are set again before each offer because the entry writes to them. A null
        // text leaves the record buffer as it is.
        auto offer = [&](const std::string* text, uint8_t kind) {
            if (text) std::memcpy(record, text->data(), 80);
            info[1] = 0;
            info[2] = kind;
            cobol_preproc0linkgui(&mode, record, info, &ready);
            ++handled;
            // While ready is 2 the entry is called again with no new input, and each such call
            // counts as a handled record.
            while (ready == 2) {
                cobol_preproc0linkgui(&mode, record, info, &ready);
                ++handled;
            }
        };
        for (const std::string& line : program) offer(&line, 1);
        // Kind 0 goes in, so a nonzero info[2] afterwards was set by the entry and asks for
        // another round.
        do offer(nullptr, 0);
        while (info[2] != 0);
        benchmark::DoNotOptimize(record);
    }
    // handled sums over all iterations, and kIsRate divides it by the measured time.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(handled), benchmark::Counter::kIsRate);
    state.counters["source lines"] = static_cast<double>(program.size());
}

BENCHMARK(PreprocessGuiProgram)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
