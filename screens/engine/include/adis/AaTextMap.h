// The encoding of the served program's texts: UTF-8 unless the configuration
// file's "CodePage" names a single-byte code page that iconv knows. It gives
// the table the class library maps texts through, and what the bridge needs
// of the encoding: characters counted, texts cut between characters, and the
// characters that the client cannot show.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// "" (or a name of UTF-8) keeps UTF-8; an unknown name is reported in the
// trace and keeps UTF-8. Runs before the application does.
void AaSetCodePage(const std::string& name);
// The code page's 256 code points (U+FFFD for a byte it does not define),
// for the class library's map; null for UTF-8.
const uint16_t* AaCodeTable();

std::size_t AaCharacterCount(std::string_view text);
// The longest head of the text, at most `bytes` long, that ends between two
// characters.
std::string_view AaCharacterCut(std::string_view text, std::size_t bytes);
// The text with each character the client cannot show (controls such as
// LOW-VALUES, and bytes that are no character of the encoding) as a blank.
std::string AaShownText(std::string_view text);

// Installs the encoding's map in the class library (its "BaseSetTextMap"),
// when the process has the library.
void AaInstallTextMap();

// The class library's report of a typed character the encoding cannot hold:
// the first goes into the trace.
void AaReportUnmapped(uint32_t codePoint);
