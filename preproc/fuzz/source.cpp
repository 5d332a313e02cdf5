// The preprocessor fed a source file record by record through opp-drive's
// path. The first byte picks the front end ("S": SCREEN SECTION, else GUI);
// the rest is the source. Every input starts from a fresh process's state.
#include "OppDrive.h"
#include "OppTesting.h"
#include "omtest/FuzzFail.h"

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>

extern "C" int32_t cobol_preproc0linkgui(uint8_t* mode, char* record, uint8_t* info, uint8_t* ready);
extern "C" int32_t cobol_preproc0linkadis(uint8_t* mode, char* record, uint8_t* info, uint8_t* ready);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    opp::ResetProcessStateForTesting();
    const oppdrive::EntryFunction entry = data[0] == 'S' ? cobol_preproc0linkadis : cobol_preproc0linkgui;
    const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
    std::ostream discard(nullptr);
    oppdrive::Compiler compiler(entry, "fuzz.cbl", discard, nullptr, discard);
    try {
        compiler.Run(oppdrive::SourceRecords(source));
    } catch (const std::runtime_error& e) {
        omtest::FuzzFail(e.what());
    }
    opp::ResetProcessStateForTesting();
    return 0;
}
