#include "om/BinaryFileStream.h"

#include "om/AttributeMap.h"
#include "om/Configuration.h"
#include "om/Exceptions.h"

#include <sys/stat.h>

namespace {

constexpr int HeaderSize = OmStoreRecordHeaderSize;

// A name that stays one folder below the store directory.
bool IsFolderName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (unsigned char c : name) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f)
            return false;
    }
    return true;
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
    // Only regular files: their size bounds every record.
    struct stat info {};
    FFile = std::fopen(path.c_str(), "rb");
    if (FFile && (::fstat(::fileno(FFile), &info) != 0 || !S_ISREG(info.st_mode))) {
        std::fclose(FFile);
        FFile = nullptr;
    }
    if (!FFile)
        ThrowFile("Cannot open file " + path + " for reading session data.");
}

TOmBinaryFileReader::~TOmBinaryFileReader()
{
    if (FFile)
        std::fclose(FFile);
}

bool TOmBinaryFileReader::ReadNext()
{
    FTag = 0;
    FLength = 0;
    if (FEof || FError)
        return true;
    uint8_t header[HeaderSize];
    if (std::fread(header, 1, HeaderSize, FFile) == HeaderSize) {
        const auto tag = static_cast<uint16_t>(header[0] | header[1] << 8);
        const auto length = static_cast<int32_t>(uint32_t{header[2]} | uint32_t{header[3]} << 8 |
                                                 uint32_t{header[4]} << 16 | uint32_t{header[5]} << 24);
        if (length > 0) {
            // A length beyond the rest of the file: the file ends inside the record.
            struct stat info {};
            const long position = std::ftell(FFile);
            if (::fstat(::fileno(FFile), &info) != 0 || position < 0 || length > info.st_size - position) {
                FError = true;
                FEof = true;
                return FError;
            }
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
    FEof = std::feof(FFile) != 0;
    FError = std::ferror(FFile) != 0;
    return FError;
}

bool TOmBinaryFileReader::FindRecord(uint16_t tag)
{
    if (FEof || FError)
        return false;
    do {
        ReadNext();
    } while (FTag != tag && !FEof && !FError);
    return !FEof && !FError;
}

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

TOmBinaryFileWriter::TOmBinaryFileWriter(const std::string& path) : FPath(path)
{
    FFile = std::fopen(path.c_str(), "wb");
    if (!FFile)
        ThrowFile("Cannot open file " + path + " for writing session data.");
}

TOmBinaryFileWriter::~TOmBinaryFileWriter()
{
    std::fclose(FFile);
}

void TOmBinaryFileWriter::Write(uint16_t tag, int32_t length, const uint8_t* data)
{
    uint8_t header[HeaderSize];
    OmEncodeStoreRecordHeader(tag, length, header);
    bool written = std::fwrite(header, 1, HeaderSize, FFile) == HeaderSize;
    if (written && length > 0)
        written = data && std::fwrite(data, 1, static_cast<std::size_t>(length), FFile) ==
                              static_cast<std::size_t>(length);
    if (!written || std::fflush(FFile) != 0)
        ThrowFile("Cannot write session data to file " + FPath + ".");
}

TOmBinaryFileStream::TOmBinaryFileStream()
    : FDirectory(ToSlashes(OmGetConfigValue("BinaryFileStream", "Directory", ".")))
{
}

TOmBinaryFileStream* TOmBinaryFileStream::Instance()
{
    static TOmBinaryFileStream* const instance = new TOmBinaryFileStream;
    return instance;
}

std::string TOmBinaryFileStream::GetStorePath(const TOmAttributeMap& attributes) const
{
    const std::string user = attributes.GetText(OmAttrUserName, "");
    const std::string application = attributes.GetText(OmAttrAppName, "");
    if (!IsFolderName(user) || !IsFolderName(application))
        return "";
    // An existing folder is fine; a missing one makes the open fail.
    const std::string userDir = FDirectory + "/" + user;
    const std::string appDir = userDir + "/" + application;
    ::mkdir(userDir.c_str(), 0777);
    ::mkdir(appDir.c_str(), 0777);
    return appDir + "/" + OmSessionStoreFileName;
}

std::unique_ptr<TOmBinaryFileReader> TOmBinaryFileStream::CreateReader(const TOmAttributeMap& attributes)
{
    return OpenStoreFile<TOmBinaryFileReader>(GetStorePath(attributes));
}

std::unique_ptr<TOmBinaryFileWriter> TOmBinaryFileStream::CreateWriter(const TOmAttributeMap& attributes)
{
    return OpenStoreFile<TOmBinaryFileWriter>(GetStorePath(attributes));
}
