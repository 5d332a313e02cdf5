/*
 * Packs a parked session into one self-checking run of bytes, unpacks it again, and moves such
 * bytes to and from disk. Encoding writes a header record, lets the caller's function add the
 * application's records through the same writer, and ends with a trailer record that holds a
 * checksum of what came before. Decoding walks the records once to verify framing, size and
 * checksum, then hands the caller a second reader that spans just the application's records. A
 * file is replaced by way of a temporary one and a rename, and read back whole within a size
 * limit. Failures come back as false or null with a phrase in `problem`.
 */
#include "om/ParkedSessionFile.h"

#include "om/Exceptions.h"
#include "om/SessionRecords.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Four characters without a closing zero, so uses of it must pass the size along.
constexpr char Magic[4] = {'O', 'M', 'P', 'S'};
// 1: no store identity; 2: the store's identity after the names.
constexpr uint16_t Version = 2;
// A name longer than any user's or application's is no parked session's.
constexpr uint32_t MaxName = 4096;

// FNV-1a over the records as they are encoded.
class TChecksum {
public:
    // Continues from the value so far, so bytes fed in pieces give the same sum as bytes fed at
    // once.
    void Add(const uint8_t* bytes, std::size_t count)
    {
        for (std::size_t i = 0; i < count; ++i)
            FValue = (FValue ^ bytes[i]) * 16777619u;
    }
    uint32_t Value() const { return FValue; }

private:
    uint32_t FValue = 2166136261u;
};

// Appends the lowest byte first whatever the machine's own order: 0x0102 in 2 bytes becomes 02 01.
// Bits above the count asked for are dropped silently.
void PutLe(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(value >> (8 * i) & 0xff);
}

// The layout is magic, version, time, then a 4-byte length before each name. User "ann",
// application "crm" and an empty store identity take 4 + 2 + 8 + 7 + 7 + 4 = 32 bytes.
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
    // A negative length turns into a huge size here; the test of `length` below refuses it before
    // the size is relied on.
    const auto size = static_cast<std::size_t>(length);
    std::size_t at = 0;
    // Compares with what is left instead of adding to `at`: `at` never passes `size`, so the
    // subtraction cannot wrap. When too little is left, neither `at` nor `value` changes.
    const auto take = [&](int bytes, uint64_t& value) {
        if (size - at < static_cast<std::size_t>(bytes))
            return false;
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value |= uint64_t{data[at + static_cast<std::size_t>(i)]} << (8 * i);
        at += static_cast<std::size_t>(bytes);
        return true;
    };
    // Set ahead for the plain failures below; a version mismatch puts its own text in place. It
    // stays set on success too, so callers must go by the result and not by the text.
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
    // A version 1 header carries no store identity and the loop below then fills two names only,
    // so a value from an earlier use must not remain.
    session.StoreId.clear();
    std::string* const names[] = {&session.UserName, &session.AppName, &session.StoreId};
    for (std::size_t i = 0; i < (version == 1 ? 2u : 3u); ++i) {
        uint64_t nameSize = 0;
        if (!take(4, nameSize) || nameSize > MaxName || size - at < nameSize)
            return false;
        names[i]->assign(reinterpret_cast<const char*>(data) + at, nameSize);
        at += nameSize;
    }
    // Bytes left over after the last name make the header invalid.
    return at == size;
}

}  // namespace

// On success `bytes` holds the complete encoding, on failure it is empty. Passing the limit
// arrives here as the writer's exception, whichever record caused it.
bool OmEncodeParkedSession(const TOmParkedSession& session, const std::function<bool(IOmSessionDataWriter*)>& store,
                           std::string& bytes, std::string& problem, std::size_t limit)
{
    // The writer appends, and the bytes already there would count towards both the limit and the
    // checksum.
    bytes.clear();
    try {
        TOmMemoryDataWriter writer(bytes, limit);
        const std::string header = EncodeHeader(session);
        writer.Write(OmParkedHeaderTag, static_cast<int32_t>(header.size()),
                     reinterpret_cast<const uint8_t*>(header.data()));
        if (store(&writer)) {
            TChecksum checksum;
            // Taken after the application's last record and before the trailer, so it covers the
            // header record and the framing of the records but not itself.
            checksum.Add(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            std::string trailer;
            PutLe(trailer, checksum.Value(), 4);
            // The trailer passes the limit too: the limit bounds what is stored.
            writer.Write(OmParkedTrailerTag, 4, reinterpret_cast<const uint8_t*>(trailer.data()));
            return true;
        }
        problem = "the application could not store it";
    } catch (const EExException& e) {
        problem = e.Message();
        // Drops one closing period, so that the message can stand inside a longer sentence like
        // the other problems.
        if (!problem.empty() && problem.back() == '.')
            problem.pop_back();
    } catch (...) {
        problem = "the application's store failed";
    }
    bytes.clear();
    return false;
}

// `bytes` must not be null. `session` is filled in along the way, so after a null result it may be
// partly changed.
std::unique_ptr<IOmSessionDataReader> OmDecodeParkedSession(std::shared_ptr<const std::string> bytes,
                                                            TOmParkedSession& session, std::string& problem)
{
    session.NotStored.clear();
    TOmMemoryDataReader check(bytes, 0, bytes->size());
    TChecksum checksum;
    check.ReadNext();
    if (check.IsError() || check.GetTag() != OmParkedHeaderTag || check.IsEof()) {
        problem = "it does not begin as a parked session";
        return nullptr;
    }
    if (!DecodeHeader(check.GetData(), check.GetLength(), session, problem))
        return nullptr;
    // Where the application's first record begins. DecodeHeader has refused a negative length by
    // now, so the cast keeps the value.
    const std::size_t first = OmStoreRecordHeaderSize + static_cast<std::size_t>(check.GetLength());
    // Every record whole, up to the trailer, which ends the bytes.
    std::size_t consumed = first;
    for (;;) {
        check.ReadNext();
        if (check.IsError() || check.IsEof()) {
            problem = "it is cut short";
            return nullptr;
        }
        // Leaves `consumed` at the start of the trailer, which is where both the checksum and the
        // returned reader's range end.
        if (check.GetTag() == OmParkedTrailerTag)
            break;
        // A record with a zero or negative length is a header without data, and the reader moves
        // past no more than that header.
        consumed += OmStoreRecordHeaderSize + static_cast<std::size_t>(std::max(check.GetLength(), 0));
        // Bounds what the bytes can put into the session: at most 16 notes of at most 200 bytes.
        if (check.GetTag() == OmNotStoredTag && check.GetLength() > 0 && session.NotStored.size() < 16)
            session.NotStored.emplace_back(reinterpret_cast<const char*>(check.GetData()),
                                           std::min<std::size_t>(static_cast<std::size_t>(check.GetLength()), 200));
    }
    checksum.Add(reinterpret_cast<const uint8_t*>(bytes->data()), consumed);
    const uint8_t* sum = check.GetData();
    // The length is tested first because GetData gives null for an empty record.
    const bool matches = check.GetLength() == 4 &&
                         (uint32_t{sum[0]} | uint32_t{sum[1]} << 8 | uint32_t{sum[2]} << 16 |
                          uint32_t{sum[3]} << 24) == checksum.Value();
    // The checksum does not cover what follows the trailer, so the sizes must add up exactly as
    // well.
    if (!matches || consumed + OmStoreRecordHeaderSize + 4 != bytes->size()) {
        problem = "its checksum does not match";
        return nullptr;
    }
    // The walk above has met every record in this range whole, so the new reader starts at the
    // first of them and ends before the trailer.
    return std::make_unique<TOmMemoryDataReader>(std::move(bytes), first, consumed);
}

// Writes a temporary file in full and then renames it over `path`. The rename works only within
// one file system, so both names must lie on the same one.
bool OmWriteStoreFile(const std::string& path, const std::string& bytes, std::string& problem)
{
    const std::string temporary = TOmBinaryFileStream::TemporaryPathFor(path);
    // O_EXCL fails on a name that exists, so another writer's temporary file is not written into.
    // The file is open to its owner alone.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0;
    for (std::size_t at = 0; written && at < bytes.size();) {
        const ssize_t wrote = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write may take fewer bytes than asked, and the loop goes on from there. Zero counts as
        // a failure, or the loop would not end.
        written = wrote > 0;
        at += written ? static_cast<std::size_t>(wrote) : 0;
    }
    // On the disk before it replaces the file it stands for: a crash of the
    // machine leaves the one or the other whole.
    written = written && ::fdatasync(fd) == 0;
    // Kept before close can overwrite it. A failing close replaces it only when all before went
    // well, so the first cause is the one told.
    int error = errno;
    if (fd >= 0 && ::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0)
        return true;
    // Still true here means that the rename was what failed.
    if (written)
        error = errno;
    problem = "it cannot be written to " + (fd >= 0 ? temporary : path) + " (" + std::strerror(error) + ")";
    // Without a descriptor this call created nothing, and a file under that name would be
    // another's.
    if (fd >= 0)
        std::remove(temporary.c_str());
    return false;
}

// On success `bytes` holds as many bytes as the file had when it was opened; on failure it is
// empty.
bool OmReadStoreFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& problem)
{
    bytes.clear();
    // Only regular files, never through a link; a pipe in the file's place
    // is refused rather than waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        problem = fd < 0 ? std::string("it cannot be read (") + std::strerror(errno) + ")" : "it is not a file";
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // Tested before the buffer is sized, so an oversized file costs no memory.
    if (static_cast<uint64_t>(info.st_size) > limit) {
        ::close(fd);
        problem = "it is larger than the limit of " + std::to_string(limit) + " bytes (" +
                  std::to_string(info.st_size) + " bytes)";
        return false;
    }
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t got = ::read(fd, bytes.data() + at, bytes.size() - at);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the file became shorter since its size was taken; `at` then stays below the
        // size and the read is reported as failed.
        if (got <= 0)
            break;
        at += static_cast<std::size_t>(got);
    }
    const int error = errno;
    ::close(fd);
    if (at == bytes.size())
        return true;
    problem = std::string("it cannot be read (") + (at < bytes.size() && error != 0 ? std::strerror(error)
                                                                                   : "it changed while read") + ")";
    bytes.clear();
    return false;
}

// The encoding is complete before a file is touched, so an application that fails to store leaves
// an earlier parked file as it was.
bool OmWriteParkedSession(const std::string& path, const TOmParkedSession& session,
                          const std::function<bool(IOmSessionDataWriter*)>& store, std::string& problem)
{
    std::string bytes;
    return OmEncodeParkedSession(session, store, bytes, problem) && OmWriteStoreFile(path, bytes, problem);
}

// The returned reader shares ownership of the bytes, so it outlives this call and does not need
// the file any more.
std::unique_ptr<IOmSessionDataReader> OmOpenParkedSession(const std::string& path, TOmParkedSession& session,
                                                          std::string& problem, std::size_t limit)
{
    auto bytes = std::make_shared<std::string>();
    if (!OmReadStoreFile(path, limit, *bytes, problem))
        return nullptr;
    return OmDecodeParkedSession(std::move(bytes), session, problem);
}

// Looks exactly two levels down, for example directory/ann/crm and the store file in it. Links at
// the three levels are not followed, but are added to `links` when the caller passes one. A
// directory that cannot be opened counts as empty.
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
        // The link test comes first because is_directory follows links and would accept one that
        // points to a directory.
        if (isLink(user) || !user.is_directory(inner))
            continue;
        for (const auto& app : fs::directory_iterator(user.path(), inner)) {
            std::error_code exists;
            if (isLink(app) || !app.is_directory(exists))
                continue;
            const fs::path file = app.path() / OmSessionStoreFileName;
            // Looks at the entry itself, so a link to a regular file is seen as a link.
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
