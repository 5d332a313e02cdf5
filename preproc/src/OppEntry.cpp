// The library's exports: the compiler calls one of them once per record.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "OppAdisProcessor.h"
#include "OppGuiProcessor.h"
#include "OppTesting.h"
#include "OppTexts.h"

namespace opp {
namespace {

// A record is 80 characters without a terminating null, so every read and write of it has to carry
// this length.
constexpr std::size_t kRecordLength = 80;

// The front end of the current compilation; none before the first Mode-0 call.
std::unique_ptr<OppProcessor> g_current;

// The compiler's four parameters.
struct Call {
    uint8_t* mode;
    char* record;
    uint8_t* info;
    uint8_t* ready;
};

void WriteErrorRecord(uint8_t* block, char* buffer, std::size_t length, std::string_view text) {
    block[1] = 0;
    block[2] = kKindError;
    std::memset(buffer, ' ', length);
    if (length > 7) {
        // At most 70 characters of text fit: for an 80 character record the three limits are the
        // text's size, 73 and 70. Longer text is cut.
        const std::size_t n = std::min({text.size(), length - 7, std::size_t{70}});
        // Index 6 is column 7, where an asterisk makes a fixed-format COBOL line a comment; the
        // text starts in column 8.
        buffer[6] = '*';
        std::memcpy(buffer + 7, text.data(), n);
    }
}

// May run with no front end, when a record call comes before any Mode-0 call, hence the null check
// before the count.
void ReportFailure(const Call& call, uint8_t readyOnEntry) {
    WriteErrorRecord(call.info, call.record, kRecordLength, texts::kErrorRecord);
    std::printf("ERR  Ready:%u Mode:%u Status:%u Main:%u \"%.*s\"\n", unsigned{readyOnEntry}, unsigned{*call.mode},
                unsigned{call.info[0]}, unsigned{call.info[2]}, static_cast<int>(kRecordLength), call.record);
    std::fflush(stdout);
    *call.ready = (g_current && g_current->PendingLineCount() > 0) ? 2 : 1;
}

// One record call: offer the record (unless the compiler only collects
// waiting lines) and hand out the next line.
void ProcessRecord(const Call& call) {
    if (!g_current) throw OppFailure("no front end");
    OppProcessor& processor = *g_current;
    bool taken = false;
    // Ready 2 on entry means the record is not looked at and only the queue is drained. If a
    // record yields three lines on an empty queue, the calls answer 2, 2 and 1.
    if (*call.ready < 2) {
        const OppRecordInfo info = OppRecordInfo::FromBytes(call.info);
        const uint8_t kind = info.GetMain();
        if (kind == kKindEnd) {
            // `taken` stays false here, so once the queue is empty the answer is the zeroed info
            // below, not Ready 0.
            processor.Finish();
        } else {
            OppSourceLine line = OppSourceLine::FromRecord(std::string_view(call.record, kRecordLength), info);
            if (kind == kKindSource || kind == kKindSourceAlt) {
                if (processor.StartsNewProgram(line)) {
                    processor.Finish();
                    g_current = OppProcessor::CreateNext(std::move(g_current));
                }
                // `processor` still refers to the front end just handed to CreateNext, so from
                // here on only g_current may be used.
                g_current->ProcessLine(std::move(line));
            } else {
                processor.PassLine(std::move(line));
            }
            taken = true;
        }
    }
    if (auto line = g_current->NextOutputLine()) {
        // Overwrites the caller's record and info, which is possible only because the input was
        // read from them above.
        line->CopyOut(call.record, kRecordLength, call.info);
        *call.ready = g_current->PendingLineCount() > 0 ? 2 : 1;
    } else if (taken) {
        *call.ready = 0;
    } else {
        call.info[1] = 0;
        call.info[2] = 0;
        *call.ready = 1;
    }
}

template <typename Processor>
void Entry(const Call& call) {
    const uint8_t readyOnEntry = *call.ready;
    try {
        if (*call.mode == 0) {
            g_current = std::make_unique<Processor>();
            *call.ready = 1;
        } else {
            ProcessRecord(call);
        }
    } catch (...) {
        // No exception may cross the C interface into the compiler: a failure travels in the
        // record, and the exports return 0 regardless.
        ReportFailure(call, readyOnEntry);
    }
}

}  // namespace

void ResetProcessStateForTesting() {
    g_current.reset();
    ResetCharacterCountForTesting();
    ResetControlSequenceForTesting();
    ResetValueCountForTesting();
}

}  // namespace opp

#define OPP_EXPORT extern "C" __attribute__((visibility("default")))

// The exports share g_current, so the Mode-0 call alone decides which front end serves the records
// that follow.
OPP_EXPORT int32_t cobol_preproc0linkgui(uint8_t* mode, char* record, uint8_t* info, uint8_t* ready) {
    opp::Entry<opp::OppGuiProcessor>({mode, record, info, ready});
    return 0;
}

OPP_EXPORT int32_t cobol_preproc0linkadis(uint8_t* mode, char* record, uint8_t* info, uint8_t* ready) {
    opp::Entry<opp::OppAdisProcessor>({mode, record, info, ready});
    return 0;
}

OPP_EXPORT int32_t cobol_preproc0link(uint8_t* mode, char* record, uint8_t* info, uint8_t* ready) {
    return cobol_preproc0linkgui(mode, record, info, ready);
}

// An alias needs its target defined in this same source file under its unmangled name.
OPP_EXPORT int32_t COBOL_PREPROC0LINK(uint8_t* mode, char* record, uint8_t* info, uint8_t* ready)
    __attribute__((alias("cobol_preproc0link")));
