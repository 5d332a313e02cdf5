/*
 * Keeps parked sessions as files of tagged records in a folder that one server holds for itself.
 * Open checks, makes and locks that folder and reads or makes its identity; a failed Open gives
 * the lock back, so it can be tried again. GOpenLock guards the lock's descriptor and the
 * identity, which are set together as Open's last step. StorePathOf turns a user's and an
 * application's name into a path, GetStorePath also makes the folders on the way, and CreateReader
 * and CreateWriter open the file there. The reader and writer share one record layout: a six-byte
 * header, then the data.
 */
#include "om/BinaryFileStream.h"

#include "om/AttributeMap.h"
#include "om/Configuration.h"
#include "om/Exceptions.h"

#include <openssl/sha.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

namespace fs = std::filesystem;

constexpr int HeaderSize = OmStoreRecordHeaderSize;
// Encoded names longer than this are cut and end in a digest: every name
// stays far below the system's 255 bytes a folder name.
constexpr std::size_t MaxFolderName = 96;
// Half of a SHA-256 digest, 16 of its 32 bytes. A cut folder name is thus at most 63 characters of
// the encoded name, "~" and 32 digits: 96 in all, which is MaxFolderName.
constexpr std::size_t DigestHexDigits = 32;
// Written as hex, so the identity in its file is 32 characters long.
constexpr std::size_t StoreIdBytes = 16;

// Guards FLockFile and FStoreId: Open holds it from start to end, so a second thread that calls
// Open waits and then finds the store open.
std::mutex GOpenLock;

std::string Hex(const uint8_t* bytes, std::size_t count)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += Digits[bytes[i] >> 4];
        text += Digits[bytes[i] & 0x0f];
    }
    return text;
}

std::string SystemError(int error)
{
    return std::strerror(error);
}

// A real folder (no link): made 0700 when missing.
bool EnsureFolder(const std::string& path)
{
    // A folder that exists already is no failure here. On false, errno holds the reason, which
    // callers put into their messages.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    // lstat looks at the entry itself, so a link to a folder is refused although mkdir reported it
    // as existing.
    if (::lstat(path.c_str(), &info) != 0)
        return false;
    // A file or a link in the folder's place: its reason, not mkdir's.
    if (!S_ISDIR(info.st_mode))
        errno = ENOTDIR;
    return S_ISDIR(info.st_mode);
}

// Whether `inner` is `outer` or lies below it, both made absolute first.
bool LiesInside(const fs::path& inner, const fs::path& outer)
{
    std::error_code error;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, error), error);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, error), error);
    if (error)
        return false;
    // Compares whole path components, not characters: /srv/Web2 does not lie inside /srv/Web,
    // while /srv/Web/store does. Running out of components in the inner path first means it lies
    // above the outer one.
    auto ai = a.begin();
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai) {
        if (bi->empty())
            continue;
        if (ai == a.end() || *ai != *bi)
            return false;
    }
    return true;
}

// The whole of a small regular file, never through a link; "" when none.
std::string ReadSmallFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return "";
    char buffer[256];
    struct stat info {};
    ssize_t got = 0;
    // Reads at most 256 bytes in one call, enough for a process number or an identity. Anything
    // but a regular file reads as empty, as does a failed read.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        got = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

std::string ToSlashes(std::string path)
{
    for (char& c : path) {
        if (c == '\\')
            c = '/';
    }
    return path;
}

// A reader or writer on the path; null for no path or when it cannot be opened.
template <class T>
std::unique_ptr<T> OpenStoreFile(const std::string& path)
{
    if (path.empty())
        return nullptr;
    try {
        // Only EExFile, a file that cannot be opened, becomes null; other exceptions, such as
        // memory running out, pass on to the caller.
        return std::make_unique<T>(path);
    } catch (const EExFile&) {
        return nullptr;
    }
}

[[noreturn]] void ThrowFile(const std::string& message)
{
    throw EExFile(message.c_str());
}

}  // namespace

TOmBinaryFileReader::TOmBinaryFileReader(const std::string& path) : FPath(path)
{
    // Only regular files, never through a link: their size bounds every
    // record, and a link may lead anywhere. Non-blocking, so that a pipe in
    // the file's place is refused rather than waited on.
    struct stat info {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    // The order of the tests matters: fdopen comes last, and once it succeeds the stream owns the
    // descriptor. If a test before it fails, or fdopen itself, the descriptor is closed here and
    // FFile stays null, which the next check turns into the exception.
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !(FFile = ::fdopen(fd, "rb"))))
        ::close(fd);
    if (!FFile)
        ThrowFile("Cannot open file " + path + " for reading session data.");
}

TOmBinaryFileReader::~TOmBinaryFileReader()
{
    if (FFile)
        std::fclose(FFile);
}

// Reads one record into FTag, FLength and FBuffer and returns whether an error was met, not
// whether a record was found. Tag and length are 0 whenever no whole record was read.
bool TOmBinaryFileReader::ReadNext()
{
    FTag = 0;
    FLength = 0;
    // After the end or an error nothing more is read and the answer is true. Ask IsError to tell a
    // clean end from a failure.
    if (FEof || FError)
        return true;
    uint8_t header[HeaderSize];
    // Fewer than six bytes left count as the end of the file: FEof is set below, tag and length
    // stay 0 and no error is noted.
    if (std::fread(header, 1, HeaderSize, FFile) == HeaderSize) {
        const auto tag = static_cast<uint16_t>(header[0] | header[1] << 8);
        const auto length = static_cast<int32_t>(uint32_t{header[2]} | uint32_t{header[3]} << 8 |
                                                 uint32_t{header[4]} << 16 | uint32_t{header[5]} << 24);
        // A length of 0 or less has no data after its header; the length is handed on as it was
        // read.
        if (length > 0) {
            // A length beyond the rest of the file: the file ends inside the record.
            struct stat info {};
            const long position = std::ftell(FFile);
            // Checked before any memory is taken, so that a damaged length cannot ask for up to 2
            // GB. With 10 bytes left and a length of 50, both FError and FEof are set and the
            // record is not given out.
            if (::fstat(::fileno(FFile), &info) != 0 || position < 0 || length > info.st_size - position) {
                FError = true;
                FEof = true;
                return FError;
            }
            // The buffer grows to the longest record so far and is used again, so the data of one
            // record is overwritten or freed by a later read.
            if (length > FCapacity) {
                FBuffer.reset(new uint8_t[static_cast<std::size_t>(length)]);
                FCapacity = length;
            }
            if (std::fread(FBuffer.get(), 1, static_cast<std::size_t>(length), FFile) !=
                static_cast<std::size_t>(length)) {
                FEof = std::feof(FFile) != 0;
                FError = std::ferror(FFile) != 0;
                return FError;
            }
        }
        FTag = tag;
        FLength = length;
    }
    // feof turns true once a read has tried to pass the end. A last record that fits the file
    // exactly therefore leaves FEof false, and the next call finds the end.
    FEof = std::feof(FFile) != 0;
    FError = std::ferror(FFile) != 0;
    return FError;
}

// Searches forward from the current place and never goes back: a record passed over on the way is
// lost to this reader, so tags must be asked for in the order they were written. A search that
// finds nothing uses up the rest.
bool OmFindStoreRecord(IOmSessionDataReader& reader, uint16_t tag)
{
    if (reader.IsEof() || reader.IsError())
        return false;
    do {
        reader.ReadNext();
    } while (reader.GetTag() != tag && !reader.IsEof() && !reader.IsError());
    // The end is asked about again because a read at the end leaves tag 0: a search for tag 0
    // would otherwise match where there is no record.
    return !reader.IsEof() && !reader.IsError();
}

bool TOmBinaryFileReader::FindRecord(uint16_t tag)
{
    return OmFindStoreRecord(*this, tag);
}

// Writes byte by byte, low byte first, so the file is the same whatever the machine's own byte
// order. Tag 0x0102 with length 300 (0x12C) gives 02 01 2C 01 00 00, which ReadNext puts together
// again.
void OmEncodeStoreRecordHeader(uint16_t tag, int32_t length, uint8_t (&header)[OmStoreRecordHeaderSize])
{
    const auto raw = static_cast<uint32_t>(length);
    header[0] = static_cast<uint8_t>(tag);
    header[1] = static_cast<uint8_t>(tag >> 8);
    header[2] = static_cast<uint8_t>(raw);
    header[3] = static_cast<uint8_t>(raw >> 8);
    header[4] = static_cast<uint8_t>(raw >> 16);
    header[5] = static_cast<uint8_t>(raw >> 24);
}

TOmBinaryFileWriter::TOmBinaryFileWriter(const std::string& path, bool exclusive) : FPath(path)
{
    // Non-blocking, and no pipe or socket: something put in the file's place
    // fails the open rather than holding the stop.
    struct stat info {};
    // Without O_TRUNC, since what was opened is not known yet: the file is emptied below, after
    // fstat has shown a regular file. With `exclusive` an existing file fails the open.
    const int fd = ::open(path.c_str(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (exclusive ? O_EXCL : 0), 0600);
    if (fd >= 0 && (::fstat(fd, &info) != 0 || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) ||
                    (S_ISREG(info.st_mode) && ::ftruncate(fd, 0) != 0) || !(FFile = ::fdopen(fd, "wb"))))
        ::close(fd);
    if (!FFile)
        ThrowFile("Cannot open file " + path + " for writing session data.");
}

TOmBinaryFileWriter::~TOmBinaryFileWriter()
{
    // What fclose returns is not looked at. Write has flushed each record by then, so a failed
    // write has been reported already.
    std::fclose(FFile);
}

// Each record is flushed before the call returns, so a full disk throws for the record that met
// it. A throw can leave a part of the record in the file.
void TOmBinaryFileWriter::Write(uint16_t tag, int32_t length, const uint8_t* data)
{
    uint8_t header[HeaderSize];
    OmEncodeStoreRecordHeader(tag, length, header);
    bool written = std::fwrite(header, 1, HeaderSize, FFile) == HeaderSize;
    // A positive length with null data counts as a failed write and throws, after the header has
    // gone out.
    if (written && length > 0)
        written = data && std::fwrite(data, 1, static_cast<std::size_t>(length), FFile) ==
                              static_cast<std::size_t>(length);
    if (!written || std::fflush(FFile) != 0)
        ThrowFile("Cannot write session data to file " + FPath + ".");
}

// Makes any name into one folder name that cannot leave the store. Letters, digits, "-", "_" and
// "." stay, except a dot in first place; each other byte becomes "%" and two hex digits. "a/b"
// gives "a%2Fb" and ".." gives "%2E.", so neither a separator nor a parent folder comes through.
// An empty name stays empty, which StorePathOf rules out beforehand.
std::string OmStoreFolderName(const std::string& name)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string encoded;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || (c == '.' && i > 0);
        if (kept) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += Digits[c >> 4];
            encoded += Digits[c & 0x0f];
        }
    }
    if (encoded.size() <= MaxFolderName)
        return encoded;
    // Cut before an escape that would not fit whole; "~" is never kept, so
    // a cut name meets no whole one.
    std::size_t keep = MaxFolderName - DigestHexDigits - 1;
    // Looks at the last two characters kept, starting from 63. A "%" at index 62 leaves 62
    // characters and one at 61 leaves 61; one at 60 has both its digits before the cut and stays.
    for (std::size_t back = 1; back <= 2 && keep >= back; ++back)
        if (encoded[keep - back] == '%')
            keep -= back;
    uint8_t digest[SHA256_DIGEST_LENGTH];
    ::SHA256(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
    // The digest is taken over the name as given, not over its encoded or cut form, so two long
    // names that begin alike still get different folders.
    return encoded.substr(0, keep) + "~" + Hex(digest, DigestHexDigits / 2);
}

// Returns the open descriptor, and the lock lasts as long as it stays open: the caller must keep
// it and close it on a later failure. The system drops the lock when the process ends, also by a
// crash, so a lock file left behind does not block the next start.
int OmLockStoreFolder(const std::string& directory)
{
    const std::string path = directory + "/" + OmSessionStoreLockName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EExException(("The session store's lock file " + path + " cannot be opened (" + SystemError(errno) +
                            ").")
                               .c_str());
    // Does not wait: a folder in use must stop this start with a message.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Kept before close, which may change errno.
        const int error = errno;
        ::close(fd);
        if (error != EWOULDBLOCK)
            throw EExException(("The session store's lock file " + path + " cannot be locked (" +
                                SystemError(error) + ").")
                                   .c_str());
        std::string other = ReadSmallFile(path);
        // Keeps the leading digits, "4711" from "4711" and a line end. Nothing is left when the
        // holder has the lock but has not written its number yet; the message then says "unknown".
        other = other.substr(0, other.find_first_not_of("0123456789"));
        throw EExException(("The session store " + directory + " is in use by another server (process " +
                            (other.empty() ? std::string("unknown") : other) +
                            "): each server needs a store folder of its own (BinaryFileStream\\Directory).")
                               .c_str());
    }
    // Whoever finds the store in use reads who holds it.
    const std::string pid = std::to_string(::getpid()) + "\n";
    // Emptied first, so that a shorter number leaves no digits of a longer one behind it.
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
        const int error = errno;
        ::close(fd);
        throw EExException(("The session store's lock file " + path + " cannot be written (" + SystemError(error) +
                            ").")
                               .c_str());
    }
    return fd;
}

// Throws when the folder lies where the server serves files or keeps its hosts, or when something
// other than a real folder is in its place. A folder that does not exist yet passes, as Open makes
// it afterwards.
void OmCheckStoreFolder(const std::string& directory, const std::string& root)
{
    const std::string named = "The session store " + directory + " (BinaryFileStream\\Directory) ";
    for (const char* served : {"Web", "Apps"}) {
        if (LiesInside(directory, fs::path(root) / served))
            throw EExException((named + "lies inside the server's " + served + "/ folder, which " +
                                (std::string(served) == "Web" ? "the web port serves" : "holds the application hosts") +
                                ": name a folder of the store's own.")
                                   .c_str());
    }
    // With a slash at its end lstat would follow a link and report the folder behind it, so the
    // slashes go first. A lone "/" stays.
    std::string trimmed = directory;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    struct stat info {};
    if (::lstat(trimmed.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
        throw EExException((named + (S_ISLNK(info.st_mode) ? "is a link, which the server does not follow: "
                                                           : "is not a folder: ") +
                            "name the folder itself.")
                               .c_str());
}

TOmBinaryFileStream::TOmBinaryFileStream()
    : FDirectory(ToSlashes(OmGetConfigValue("BinaryFileStream", "Directory", OmSessionStoreDefaultDirectory)))
{
    // Paths are made by adding "/" and a name, so slashes at the end would be doubled in them.
    // FileStoreBackEnd compares such paths as text.
    while (FDirectory.size() > 1 && FDirectory.back() == '/')
        FDirectory.pop_back();
    if (FDirectory.empty())
        FDirectory = OmSessionStoreDefaultDirectory;
}

TOmBinaryFileStream* TOmBinaryFileStream::Instance()
{
    // Made at the first call, by one thread even when several call at once, and never destroyed,
    // so it can still be used while the process ends.
    static TOmBinaryFileStream* const instance = new TOmBinaryFileStream;
    return instance;
}

void TOmBinaryFileStream::Open(const std::string& root)
{
    const std::lock_guard guard(GOpenLock);
    // FLockFile is set as the last step of a successful Open, so later calls return here, whatever
    // root they name.
    if (FLockFile >= 0)
        return;
    // Before anything is made, so that a refused folder leaves nothing behind on the disk.
    OmCheckStoreFolder(FDirectory, root);
    const std::string named = "The session store " + FDirectory + " (BinaryFileStream\\Directory) ";
    // The parents as the system makes folders; the store itself private,
    // also when an older server made it open to all.
    std::error_code error;
    const fs::path parent = fs::path(FDirectory).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, error);
    if (error || !EnsureFolder(FDirectory) || ::chmod(FDirectory.c_str(), 0700) != 0)
        throw EExException((named + "cannot be made (" + (error ? error.message() : SystemError(errno)) + ").").c_str());
    // Locked before the identity is read: two servers starting on a new folder could otherwise
    // each make one. From here on each failure must close the lock before it throws.
    const int lock = OmLockStoreFolder(FDirectory);
    std::string id = ReadSmallFile(FDirectory + "/" + OmSessionStoreIdName);
    while (!id.empty() && (id.back() == '\n' || id.back() == '\r'))
        id.pop_back();
    // A missing, cut or altered identity is replaced by a new one. Parked sessions that carry the
    // earlier identity are then refused by TOmFileStoreBackEnd as another store's.
    if (id.size() != 2 * StoreIdBytes || id.find_first_not_of("0123456789abcdef") != std::string::npos) {
        uint8_t bytes[StoreIdBytes];
        if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
            ::close(lock);
            throw EExException((named + "gets no identity: the system's random source failed.").c_str());
        }
        id = Hex(bytes, sizeof bytes);
        const std::string path = FDirectory + "/" + OmSessionStoreIdName;
        // Written beside its final place and then renamed, so that a stop midway leaves no
        // half-written identity under the final name.
        const std::string temporary = TemporaryPathFor(path);
        const std::string line = id + "\n";
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        // Kept before close can change it. The message below uses it when the open or write
        // failed, and the current errno when the rename did.
        const int cause = errno;
        if (fd >= 0)
            written = ::close(fd) == 0 && written;
        if (!written || std::rename(temporary.c_str(), path.c_str()) != 0) {
            const int failure = written ? errno : cause;
            std::remove(temporary.c_str());
            ::close(lock);
            throw EExException((named + "cannot be written (" + SystemError(failure) + ").").c_str());
        }
    }
    FStoreId = id;
    FLockFile = lock;
}

bool TOmBinaryFileStream::IsOpen() const
{
    const std::lock_guard guard(GOpenLock);
    return FLockFile >= 0;
}

std::string TOmBinaryFileStream::GetStoreId() const
{
    // Empty until Open has succeeded.
    const std::lock_guard guard(GOpenLock);
    return FStoreId;
}

std::string TOmBinaryFileStream::TemporaryPathFor(const std::string& path)
{
    // The process number sets servers apart and the counter the calls within one, so no two
    // writers share a temporary file: process 4711 gets ".4711-1.tmp", then ".4711-2.tmp" after
    // the path.
    static std::atomic<uint64_t> counter{0};
    return path + "." + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".tmp";
}

std::string TOmBinaryFileStream::StorePathOf(const std::string& user, const std::string& application) const
{
    // Without both names there is no session to place: an empty one would leave out a folder
    // level. Nothing on the disk is touched here, so this also serves to check where a file should
    // lie.
    if (user.empty() || application.empty())
        return "";
    return FDirectory + "/" + OmStoreFolderName(user) + "/" + OmStoreFolderName(application) + "/" +
           OmSessionStoreFileName;
}

std::string TOmBinaryFileStream::GetStorePath(const TOmAttributeMap& attributes) const
{
    const std::string user = attributes.GetText(OmAttrUserName, "");
    const std::string application = attributes.GetText(OmAttrAppName, "");
    const std::string path = StorePathOf(user, application);
    if (path.empty())
        return "";
    const std::string userDir = FDirectory + "/" + OmStoreFolderName(user);
    // The user's folder first, since mkdir makes one level at a time. When one fails, errno still
    // tells why, and TOmFileStoreBackEnd::Put reports it.
    if (!EnsureFolder(userDir) || !EnsureFolder(userDir + "/" + OmStoreFolderName(application)))
        return "";
    return path;
}

std::unique_ptr<TOmBinaryFileReader> TOmBinaryFileStream::CreateReader(const TOmAttributeMap& attributes)
{
    // Null when a name is missing, a folder cannot be made or there is no file to read.
    return OpenStoreFile<TOmBinaryFileReader>(GetStorePath(attributes));
}

std::unique_ptr<TOmBinaryFileWriter> TOmBinaryFileStream::CreateWriter(const TOmAttributeMap& attributes)
{
    return OpenStoreFile<TOmBinaryFileWriter>(GetStorePath(attributes));
}
