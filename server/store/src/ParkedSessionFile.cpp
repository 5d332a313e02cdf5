#include "om/ParkedSessionFile.h"

#include "om/Exceptions.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr char Magic[4] = {'O', 'M', 'P', 'S'};
// 1: no store identity; 2: the store's identity after the names.
constexpr uint16_t Version = 2;
// A name longer than any user's or application's is no parked session's.
constexpr uint32_t MaxName = 4096;

// FNV-1a over the records as they are encoded in the file.
class TChecksum {
public:
    void Add(const uint8_t* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            FValue = (FValue ^ bytes[i]) * 16777619u;
    }
    void AddRecord(uint16_t tag, int32_t length, const uint8_t* data)
    {
        uint8_t header[OmStoreRecordHeaderSize];
        OmEncodeStoreRecordHeader(tag, length, header);
        Add(header, sizeof header);
        if (length > 0)
            Add(data, static_cast<std::size_t>(length));
    }
    uint32_t Value() const { return FValue; }

private:
    uint32_t FValue = 2166136261u;
};

// The application's records pass through to the file and into the checksum.
class TCheckedWriter final : public IOmSessionDataWriter {
public:
    TCheckedWriter(TOmBinaryFileWriter& file, TChecksum& checksum) : FFile(file), FChecksum(checksum) {}
    void Write(uint16_t tag, int32_t length, const uint8_t* data) override
    {
        FFile.Write(tag, length, data);
        FChecksum.AddRecord(tag, length, data);
    }

private:
    TOmBinaryFileWriter& FFile;
    TChecksum& FChecksum;
};

void PutLe(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xff);
}

std::string EncodeHeader(const TOmParkedSession& session)
{
    std::string out(Magic, sizeof Magic);
    PutLe(out, Version, 2);
    PutLe(out, static_cast<uint64_t>(session.ParkedAtMs), 8);
    for (const std::string* name : {&session.UserName, &session.AppName, &session.StoreId}) {
        PutLe(out, name->size(), 4);
        out += *name;
    }
    return out;
}

// Reads what EncodeHeader wrote (or the first format's header), and
// nothing else; the problem when it is not one.
bool DecodeHeader(const uint8_t* data, int32_t length, TOmParkedSession& session, std::string& problem)
{
    const auto size = static_cast<std::size_t>(length);
    std::size_t at = 0;
    const auto take = [&](int bytes, uint64_t& value) {
        if (size - at < static_cast<std::size_t>(bytes))
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint64_t{data[at + static_cast<std::size_t>(i)]} << (8 * i);
        at += static_cast<std::size_t>(bytes);
        return true;
    };
    problem = "it does not begin as a parked session";
    if (length < 0 || size < sizeof Magic || std::string(reinterpret_cast<const char*>(data), sizeof Magic) !=
                                                 std::string(Magic, sizeof Magic))
        return false;
    at = sizeof Magic;
    uint64_t version = 0;
    uint64_t parkedAt = 0;
    if (!take(2, version))
        return false;
    if (version != 1 && version != Version) {
        problem = "it was written by another version of the server (store format " + std::to_string(version) +
                  ", this one reads 1 and " + std::to_string(Version) + ")";
        return false;
    }
    if (!take(8, parkedAt))
        return false;
    session.ParkedAtMs = static_cast<int64_t>(parkedAt);
    session.StoreId.clear();
    std::string* const names[] = {&session.UserName, &session.AppName, &session.StoreId};
    for (std::size_t i = 0; i < (version == 1 ? 2u : 3u); ++i) {
        uint64_t nameSize = 0;
        if (!take(4, nameSize) || nameSize > MaxName || size - at < nameSize)
            return false;
        names[i]->assign(reinterpret_cast<const char*>(data) + at, nameSize);
        at += nameSize;
    }
    return at == size;
}

}  // namespace

bool OmWriteParkedSession(const std::string& path, const TOmParkedSession& session,
                          const std::function<bool(IOmSessionDataWriter*)>& store, std::string& problem)
{
    const std::string temporary = TOmBinaryFileStream::TemporaryPathFor(path);
    try {
        bool stored = false;
        {
            TOmBinaryFileWriter file(temporary, true);
            TChecksum checksum;
            TCheckedWriter writer(file, checksum);
            const std::string header = EncodeHeader(session);
            writer.Write(OmParkedHeaderTag, static_cast<int32_t>(header.size()),
                         reinterpret_cast<const uint8_t*>(header.data()));
            stored = store(&writer);
            if (stored) {
                std::string trailer;
                PutLe(trailer, checksum.Value(), 4);
                file.Write(OmParkedTrailerTag, 4, reinterpret_cast<const uint8_t*>(trailer.data()));
            }
        }
        if (!stored) {
            problem = "the application could not store it";
        } else if (std::rename(temporary.c_str(), path.c_str()) != 0) {
            problem = "it could not be renamed into place";
        } else {
            return true;
        }
    } catch (const EExException& e) {
        problem = e.Message();
    } catch (...) {
        problem = "the application's store failed";
    }
    std::remove(temporary.c_str());
    return false;
}

std::unique_ptr<TOmBinaryFileReader> OmOpenParkedSession(const std::string& path, TOmParkedSession& session,
                                                         std::string& problem)
{
    try {
        TOmBinaryFileReader check(path);
        TChecksum checksum;
        check.ReadNext();
        session.NotStored.clear();
        if (check.IsError() || check.GetTag() != OmParkedHeaderTag) {
            problem = "it does not begin as a parked session";
            return nullptr;
        }
        if (!DecodeHeader(check.GetData(), check.GetLength(), session, problem))
            return nullptr;
        checksum.AddRecord(check.GetTag(), check.GetLength(), check.GetData());
        // Every record whole, up to the trailer, which ends the file.
        uint64_t consumed = OmStoreRecordHeaderSize + static_cast<uint64_t>(check.GetLength());
        for (;;) {
            check.ReadNext();
            if (check.IsError() || (check.IsEof() && check.GetTag() == 0 && check.GetLength() == 0)) {
                problem = "it is cut short";
                return nullptr;
            }
            consumed += OmStoreRecordHeaderSize + static_cast<uint64_t>(check.GetLength());
            if (check.GetTag() == OmParkedTrailerTag)
                break;
            if (check.GetTag() == OmNotStoredTag && check.GetLength() > 0 && session.NotStored.size() < 16)
                session.NotStored.emplace_back(reinterpret_cast<const char*>(check.GetData()),
                                               std::min<std::size_t>(static_cast<std::size_t>(check.GetLength()), 200));
            checksum.AddRecord(check.GetTag(), check.GetLength(), check.GetData());
        }
        const uint8_t* sum = check.GetData();
        const bool matches = check.GetLength() == 4 &&
                             (uint32_t{sum[0]} | uint32_t{sum[1]} << 8 | uint32_t{sum[2]} << 16 |
                              uint32_t{sum[3]} << 24) == checksum.Value();
        std::error_code error;
        if (!matches || fs::file_size(path, error) != consumed || error) {
            problem = "its checksum does not match";
            return nullptr;
        }
        auto reader = std::make_unique<TOmBinaryFileReader>(path);
        reader->ReadNext();  // the header, checked above
        return reader;
    } catch (const EExException& e) {
        problem = e.Message();
    }
    return nullptr;
}

std::vector<std::string> OmListStoreFiles(const std::string& directory, std::vector<std::string>* links)
{
    std::vector<std::string> files;
    std::error_code error;
    const auto isLink = [links](const fs::directory_entry& entry) {
        std::error_code ignored;
        if (!entry.is_symlink(ignored))
            return false;
        if (links)
            links->push_back(entry.path().string());
        return true;
    };
    for (const auto& user : fs::directory_iterator(directory, error)) {
        std::error_code inner;
        if (isLink(user) || !user.is_directory(inner))
            continue;
        for (const auto& app : fs::directory_iterator(user.path(), inner)) {
            std::error_code exists;
            if (isLink(app) || !app.is_directory(exists))
                continue;
            const fs::path file = app.path() / OmSessionStoreFileName;
            const fs::file_status status = fs::symlink_status(file, exists);
            if (fs::is_symlink(status)) {
                if (links)
                    links->push_back(file.string());
            } else if (fs::is_regular_file(status)) {
                files.push_back(file.string());
            }
        }
    }
    return files;
}
