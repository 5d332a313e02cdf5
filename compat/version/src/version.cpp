/*
 * Finds the version section of an ELF file and splits it into name and value pairs. TFile checks
 * each read against the file size taken in Open(), so damaged offsets lead to a refusal.
 * FindSection() goes from the ELF header to the section headers, compares names through the name
 * table and copies the content of the matching section. ReadVersionSection() then parses that copy
 * and fills the caller's result only when all of it was accepted.
 */
#include "compat/version.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace compat::version {
namespace {

constexpr char SectionName[] = ".omversion";
constexpr char TranslationName[] = "Translation";
// Version strings are a few hundred bytes; anything larger is not ours.
constexpr uint64_t MaxSectionSize = 64 * 1024;

class TFile {
public:
    explicit TFile(const std::string& path) : FFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~TFile()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    // A regular file; its size is then known.
    bool Open()
    {
        struct stat info {};
        // Open() must succeed before Read() is used: until then FSize is 0 and a read of one byte
        // or more is refused.
        if (FFd < 0 || ::fstat(FFd, &info) != 0 || !S_ISREG(info.st_mode))
            return false;
        FSize = static_cast<uint64_t>(info.st_size);
        return true;
    }

    // Exactly `size` bytes at `offset`, all of them inside the file.
    bool Read(uint64_t offset, void* buffer, uint64_t size) const
    {
        // Subtracting avoids the overflow that offset + size could have. With a file of 100 bytes,
        // offset 90 leaves 10, so a read of 20 is refused.
        if (offset > FSize || size > FSize - offset)
            return false;
        auto* p = static_cast<char*>(buffer);
        // pread may return fewer bytes than asked for, so the loop goes on from where it stopped.
        // An error or an early end, as when the file shrank after Open(), fails the whole read.
        while (size > 0) {
            const ssize_t got = ::pread(FFd, p, size, static_cast<off_t>(offset));
            if (got <= 0)
                return false;
            p += got;
            offset += static_cast<uint64_t>(got);
            size -= static_cast<uint64_t>(got);
        }
        return true;
    }

    uint64_t Size() const { return FSize; }

private:
    int FFd;
    uint64_t FSize = 0;
};

bool ReadSectionHeader(const TFile& file, const Elf64_Ehdr& header, uint64_t index, Elf64_Shdr& section)
{
    return file.Read(header.e_shoff + index * sizeof(Elf64_Shdr), &section, sizeof section);
}

// The content of the section named ".omversion", or false.
bool FindSection(const TFile& file, std::string& content)
{
    Elf64_Ehdr header{};
    // The entry size must equal Elf64_Shdr because ReadSectionHeader() steps through the table by
    // that size.
    if (!file.Read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shoff == 0 || header.e_shentsize != sizeof(Elf64_Shdr))
        return false;
    // Counts beyond 0xff00 live in the first section header.
    uint64_t count = header.e_shnum;
    uint64_t namesIndex = header.e_shstrndx;
    if (count == 0 || namesIndex == SHN_XINDEX) {
        Elf64_Shdr first{};
        if (!ReadSectionHeader(file, header, 0, first))
            return false;
        // If this is 0 too, the check of namesIndex against count below refuses the file.
        if (count == 0)
            count = first.sh_size;
        if (namesIndex == SHN_XINDEX)
            namesIndex = first.sh_link;
    }
    // Every header and the name table start inside the file, so no offset sum overflows.
    if (header.e_shoff > file.Size() || count > (file.Size() - header.e_shoff) / sizeof(Elf64_Shdr))
        return false;
    Elf64_Shdr names{};
    if (namesIndex >= count || !ReadSectionHeader(file, header, namesIndex, names) || names.sh_type == SHT_NOBITS ||
        names.sh_offset > file.Size())
        return false;
    for (uint64_t i = 0; i < count; ++i) {
        Elf64_Shdr section{};
        if (!ReadSectionHeader(file, header, i, section))
            return false;
        // Holds the 10 characters and the terminator. Comparing all 11 bytes keeps a longer name
        // with the same beginning from matching, and the zero fill covers a name cut short by the
        // end of the table.
        char name[sizeof SectionName]{};
        if (section.sh_name >= names.sh_size)
            continue;
        const uint64_t nameRoom = names.sh_size - section.sh_name;
        const uint64_t nameSize = nameRoom < sizeof name ? nameRoom : sizeof name;
        if (!file.Read(names.sh_offset + section.sh_name, name, nameSize) ||
            std::memcmp(name, SectionName, sizeof name) != 0)
            continue;
        // The first section with the right name decides: if it has no bytes in the file or is too
        // large, the search ends. The limit also bounds the allocation below.
        if (section.sh_type == SHT_NOBITS || section.sh_size > MaxSectionSize)
            return false;
        content.resize(section.sh_size);
        return file.Read(section.sh_offset, content.data(), section.sh_size);
    }
    return false;
}

bool IsTranslation(const std::string& text)
{
    if (text.size() != 8)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

}  // namespace

bool ReadVersionSection(const std::string& path, TVersionStrings& out)
{
    // Cleared before anything can fail. The strings are collected apart and moved in at the end,
    // so a late failure leaves no partial result.
    out = {};
    TFile file(path);
    std::string content;
    if (!file.Open() || !FindSection(file, content))
        return false;
    TVersionStrings strings;
    bool first = true;
    // Only NUL-terminated strings count; empty ones are padding.
    for (std::size_t start = 0, end; (end = content.find('\0', start)) != std::string::npos; start = end + 1) {
        if (end == start)
            continue;
        const std::string entry = content.substr(start, end - start);
        // Only the first equals sign splits, so "A=b=c" gives the name "A" and the value "b=c". A
        // string without one rejects the whole section.
        const std::size_t equals = entry.find('=');
        if (equals == std::string::npos)
            return false;
        std::string name = entry.substr(0, equals);
        std::string value = entry.substr(equals + 1);
        if (first) {
            if (name != TranslationName || !IsTranslation(value))
                return false;
            strings.Translation = std::move(value);
            first = false;
        } else {
            strings.Values.emplace_back(std::move(name), std::move(value));
        }
    }
    // A section that is empty or holds only padding has no translation.
    if (first)
        return false;
    out = std::move(strings);
    return true;
}

}  // namespace compat::version
