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

class Compiler {
public:
    // The records to compile go to output, every record that comes back to
    // records (when given) as "kind|text", error and warning lines to
    // errors, each with its statement's file and line.
    Compiler(EntryFunction entry, std::string source, std::ostream& output, std::ostream* records,
             std::ostream& errors = std::cerr)
        : entry_(entry), source_(std::move(source)), output_(output), records_(records), errors_(errors) {}

    // Returns whether an error line came back (a warning is no error); throws std::runtime_error when
    // the library never finishes the source.
    bool Run(const std::vector<std::string>& lines);

private:
    void Call() { entry_(&mode_, record_, info_, &ready_); }
    bool CallAndCollect();
    bool Take();
    std::size_t MessageLine() const;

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
};

}  // namespace oppdrive
