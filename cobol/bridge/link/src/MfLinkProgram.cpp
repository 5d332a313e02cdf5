// The link programs' frame and the native readers of COBOL texts and lists.
#include "cobol/MfLinkProgram.h"

#include <cobapi/cobapi.h>

#include <cstring>

// Looks up a link program's COBOL classes on first entry and turns runtime answers, strings and
// collections into native values. The constructor just gathers names; Enter resolves them once, so
// entries call it before invoking anything. The store helpers leave the cell untouched for other
// answer kinds.
TMfLinkProgram::TMfLinkProgram(std::initializer_list<std::span<const std::string_view>> lists)
{
    for (const auto& list : lists)
        FNames.insert(FNames.end(), list.begin(), list.end());
    FClasses.resize(FNames.size());
}

void TMfLinkProgram::Enter()
{
    FOnce.run([this] {
        cobrt::return_code() = 0;
        for (std::size_t i = 0; i < FNames.size(); ++i)
            FClasses[i] = cobrt::find_class(FNames[i]);
    });
}

void OmMfStoreAnswer(const cobrt::Value& answer, int32_t* cell)
{
    // An int32 fills the cell; a flag sets just its first byte, so the other three keep the
    // caller's value.
    if (answer.kind() == cobrt::Kind::int32)
        *cell = answer.int32();
    else if (answer.kind() == cobrt::Kind::flag)
        *reinterpret_cast<unsigned char*>(cell) = answer.flag();
}

void OmMfStoreReference(const cobrt::Value& answer, uint32_t* cell)
{
    if (answer.kind() == cobrt::Kind::ref)
        *cell = answer.ref().id;
    else if (answer.kind() == cobrt::Kind::int32)
        *cell = static_cast<uint32_t>(answer.int32());
}

std::string OmMfStringText(uint32_t string)
{
    int32_t length = 0;
    CobStringGetLength(string, &length);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    CobStringGetChars(string, text.data(), length + 1);
    // Cuts the text at its first NUL, dropping the extra byte reserved for the terminator.
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::vector<std::string> OmMfCollectionTexts(uint32_t collection)
{
    std::vector<std::string> texts;
    int32_t size = 0;
    CobOrdColGetSize(collection, &size);
    // Positions run from 1 to size; zero elements are skipped, so the result can be shorter than
    // the collection.
    for (int32_t index = 1; index <= size; ++index) {
        uint32_t element = 0;
        CobOrdColGetStringAt(collection, index, &element);
        if (element != 0)
            texts.push_back(OmMfStringText(element));
    }
    return texts;
}
