// Text encoders and text functions over byte strings. Bytes from 0x80 up are
// always taken as unsigned values. None of these takes a lock.
#pragma once

#include <string>
#include <vector>

using TOmTextList = std::vector<std::string>;

// Bytes of "\"\\\r\n%&?+=<>{}[]()|/#^~'`,:;$!" and the zero byte become "%XX";
// a blank becomes "+"; everything else is copied.
std::string OmUrlEncode(const std::string& text);
// "+" is a blank, "%XX" that byte; a "%" with a non-hex character after it is
// dropped with the next two characters; a "%" among the last two ends the text.
std::string OmUrlDecode(const std::string& text);
// Letters and digits are copied, a blank becomes "+", every other byte "%XX".
std::string OmFormEncode(const std::string& text);
// "+" is a blank; "%" and two characters are read as hex ("!" when they are not);
// a "%" with fewer than two characters after it becomes "!".
std::string OmFormDecode(const std::string& text);

// Replaces every byte that needs escaping by "%" and two lower-case hex digits.
void OmEscapeInPlace(std::string& text);
// Blank and "\"#%&'+/<=>?[\\]^`{|}~" need escaping, and every byte from 0x80 up.
bool OmNeedsEscape(unsigned char byte) noexcept;

// Cuts the text (up to its first zero byte) at every byte of the delimiter set;
// every piece, empty ones included, is appended. A null list does nothing.
void OmSplitString(const std::string& text, const std::string& delimiters, TOmTextList* list);
// Cuts at every separator and appends the pieces; answers how many.
int OmSplitAtChar(const std::string& text, char separator, TOmTextList& list);
// Appends the lines cut at CR, LF or CRLF; no piece follows a final line end.
int OmSplitLines(const std::string& text, TOmTextList& list);

std::string OmTrim(const std::string& text);
std::string OmTrimLeft(const std::string& text);
std::string OmTrimRight(const std::string& text);
// Removes all trailing carriage returns and line feeds.
std::string OmTrimLineEnd(const std::string& text);

// Every line end (CR, LF or CRLF) becomes "\r" (mode 0), "\n" (mode 1) or "\r\n".
std::string OmConvertLineEnds(const std::string& text, int mode);
void OmToCrLf(std::string& destination, const std::string& source);

std::string OmToUpper(const std::string& text);
std::string OmToLower(const std::string& text);
// Only a-z / A-Z change.
std::string OmAsciiToUpper(const std::string& text);
std::string OmAsciiToLower(const std::string& text);

// The part after the last "/" or "\"; the whole path when there is neither.
std::string OmFileNameOf(const std::string& path);
// The part after the last "." anywhere in the path; empty when there is none.
std::string OmFileExtensionOf(const std::string& path);

std::string OmIntToText(int value);

// Appends the file's content; answers the number of bytes appended, or -1 when
// the file cannot be opened. Both "/" and "\" separate folders in the path.
int OmReadTextFile(const std::string& path, std::string& destination);
