// The part of code page 932 (Microsoft's Shift-JIS) that the tool's own
// messages use, decoded without the host's converters: a terminal that wants
// UTF-8 must show the Japanese lines even where no CP932 locale or iconv
// table is installed.
//
// Covered: ASCII, the half-width katakana 0xA1..0xDF, the whole hiragana row
// (0x829F..0x82F1) and katakana row (0x8340..0x8396), the long-vowel mark
// 0x815B and the two kanji of "recognised" (0x9446, 0x8EAF). Every other
// character decodes as U+FFFD; none of them occurs in a message.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// True for a byte that opens a two-byte character (0x81..0x9F, 0xE0..0xFC).
bool isCp932LeadByte(unsigned char byte);

// Decodes the character at the start of a zero-terminated text (not empty).
// Stores the bytes it takes, 1 or 2, in `length`. A lead byte that is not
// followed by a valid second byte takes 1 byte and decodes as U+FFFD, so
// that the byte after it (a line feed, say) is kept.
std::uint32_t decodeCp932(const char* text, int* length);

// The same for the first character of `size` bytes (at least 1) that need
// not be zero-terminated: a lead byte that is the last of them stands alone.
std::uint32_t decodeCp932(const char* text, std::size_t size, int* length);

// Writes the UTF-8 form of a code point below U+10000 into `out` (room for
// 3 bytes) and returns its length.
int encodeUtf8(std::uint32_t codePoint, char* out);
