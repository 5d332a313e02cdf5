// The session store's reader on any file: the records it reads, written again
// with the writer, read back the same; no record reaches past the file. The
// first two bytes are the tag a search looks for first. Read as a parked
// session, any file is refused with its reason or taken whole.
#include "om/BinaryFileStream.h"
#include "om/ParkedSessionFile.h"
#include "omtest/FuzzFail.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct TRecord {
    uint16_t Tag;
    int32_t Length;
    std::vector<uint8_t> Data;
    bool operator==(const TRecord&) const = default;
};

// A private folder, removed at exit (its name outlives the static destructors).
const std::string& Folder()
{
    static const std::string* const folder = [] {
        char name[] = "/tmp/fuzz-session-store-XXXXXX";
        if (!::mkdtemp(name))
            omtest::FuzzFail("no temporary folder");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(Folder(), ignored);
        });
        return new std::string(name);
    }();
    return *folder;
}

// Every record from the current position to the end or an error.
std::vector<TRecord> ReadAll(TOmBinaryFileReader& reader, size_t fileSize)
{
    std::vector<TRecord> records;
    while (!reader.IsEof() && !reader.IsError()) {
        reader.ReadNext();
        if (reader.GetTag() == 0 && reader.GetLength() == 0 && (reader.IsEof() || reader.IsError()))
            break;
        const int32_t length = reader.GetLength();
        if (length > 0 && static_cast<size_t>(length) > fileSize)
            omtest::FuzzFail("a record longer than its file");
        const uint8_t* data = reader.GetData();
        records.push_back({reader.GetTag(), length,
                           length > 0 ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>()});
    }
    return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input = Folder() + "/input.ser";
    const std::string copy = Folder() + "/copy.ser";
    {
        std::FILE* file = std::fopen(input.c_str(), "wb");
        if (!file || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0)
            omtest::FuzzFail("cannot write the input");
    }
    std::vector<TRecord> records;
    {
        TOmBinaryFileReader reader(input);
        if (size >= 2) {
            const auto tag = static_cast<uint16_t>(data[0] | data[1] << 8);
            if (reader.FindRecord(tag) && reader.GetTag() != tag)
                omtest::FuzzFail("FindRecord answered another tag");
        }
        ReadAll(reader, size);
        TOmBinaryFileReader again(input);
        records = ReadAll(again, size);
    }
    {
        TOmBinaryFileWriter writer(copy);
        for (const TRecord& record : records)
            writer.Write(record.Tag, record.Length, record.Data.data());
    }
    TOmBinaryFileReader reader(copy);
    if (ReadAll(reader, size) != records)
        omtest::FuzzFail("records read back differently");
    // Any file as a parked session: refused with its reason, or whole.
    TOmParkedSession parked;
    std::string problem;
    if (!OmOpenParkedSession(input, parked, problem) && problem.empty())
        omtest::FuzzFail("a parked session refused without its reason");
    return 0;
}
