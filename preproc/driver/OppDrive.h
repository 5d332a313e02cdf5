// The compiler's side of the preprocessor interface, as opp-drive plays it:
// a source file cut into 80-column records, offered record by record to an
// entry of the library, and the records that come back collected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace oppdrive {

constexpr std::size_t kRecordLength = 80;
// Kinds of the records that come back with a message for the user.
constexpr unsigned kKindError = 6;
constexpr unsigned kKindWarning = 7;

using EntryFunction = int32_t (*)(uint8_t*, char*, uint8_t*, uint8_t*);

// The whole file; false when it cannot be read (errno tells why).
bool ReadSource(const std::string& path, std::string& text);

// The source's lines as records: CR dropped, tabs expanded, cut or padded to 80.
std::vector<std::string> SourceRecords(const std::string& text);

// The number (from 1) of the first record that marks the source as free
// format: a directive that switches to it, or code in the indicator column;
// 0 when the source reads as fixed format.
std::size_t FreeFormatLine(const std::vector<std::string>& records);

// A COPY statement whose copybook cobc would not find.
struct MissingCopybook {
    std::size_t line;  // from 1
    std::string name;
};

// The COPY statements of the source whose copybook is in none of the places
// cobc looks: as named, then in the current directory, each of
// `directories` (cobc's -I), the directories of COBCPY and COB_COPY_DIR,
// each with cobc's extensions. cobc reports a missing one at the line of
// the file it reads, the preprocessed one; this names the source's.
std::vector<MissingCopybook> MissingCopybooks(const std::vector<std::string>& records,
                                              const std::vector<std::string>& directories);

class Compiler {
public:
    // The records to compile go to output, every record that comes back to
    // records (when given) as "kind|text", error and warning lines to
    // errors, each with its statement's file and line.
    Compiler(EntryFunction entry, std::string source, std::ostream& output, std::ostream* records,
             std::ostream& errors = std::cerr)
        : entry_(entry), source_(std::move(source)), output_(output), records_(records), errors_(errors) {}

    // Returns whether an error line came back (a warning is no error); throws
    // std::runtime_error when the library never finishes the source.
    bool Run(const std::vector<std::string>& lines);

    // Makes cobc name `source` and its line numbers in its messages for the
    // source's lines, and `output` (the file the records are written to)
    // with its own line numbers for generated lines: line directives go
    // into the output where the numbering changes. Names with a quote get
    // none.
    void MapLines(const std::string& source, const std::string& output);

private:
    void Call() { entry_(&mode_, record_, info_, &ready_); }
    bool CallAndCollect();
    bool Take();
    // The number of the source line whose extra word came back (its low 16
    // bits; the line lies at or before the one last offered, or just past
    // it for the end of the source); 0 for none.
    std::size_t SourceLine() const;
    void Write(const std::string& text, std::size_t sourceLine);

    EntryFunction entry_;
    std::string source_;
    std::ostream& output_;
    std::ostream* records_;
    std::ostream& errors_;
    uint8_t mode_ = 0;
    uint8_t ready_ = 0;
    char record_[kRecordLength];
    uint8_t info_[5] = {};
    std::size_t offered_ = 0;
    bool sawError_ = false;
    // Line mapping: the names, the lines written, where the last one was
    // placed, and a COPY statement (after which cobc numbers the lines of
    // the file it reads) that is open or has just ended.
    bool mapping_ = false;
    std::string sourceName_, outputName_;
    std::size_t written_ = 0;
    const std::string* lastFile_ = nullptr;
    std::size_t lastLine_ = 0;
    bool inCopy_ = false, afterCopy_ = false;
};

}  // namespace oppdrive
