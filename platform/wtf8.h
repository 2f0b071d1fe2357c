// WTF-8: UTF-8 stretched to carry every sequence of UTF-16 units, the
// lone surrogates (U+D800..U+DFFF without their other half) included. A
// Windows file name is such a sequence and need not be valid UTF-16, so a
// path that went through plain UTF-8 could come back as another name (the
// half replaced by U+FFFD) and open another file, or none. In WTF-8 every
// path has one byte form and comes back unit for unit.
//
// A surrogate pair is the four bytes of its code point, as in UTF-8; a
// lone surrogate is the three bytes its value would have (ED A0 80 ..
// ED BF BF). A lead surrogate's three bytes directly followed by a trail
// surrogate's are not WTF-8: that pair has its four-byte form, and one name
// never has two.
//
// Written over any 16-bit unit type (wchar_t on Windows, char16_t in
// tests), in the header. Nothing allocates or throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wtf8 {

// The WTF-8 form of `count` UTF-16 units, into `text`: at most `size`
// bytes, always zero-terminated (nothing written when size is 0). Returns
// the form's full length, as snprintf does.
template <typename Unit>
std::size_t fromUtf16(const Unit* units, std::size_t count, char* text, std::size_t size) {
    std::size_t length = 0;
    const auto put = [&](std::uint32_t byte) {
        if (length + 1 < size) {
            text[length] = static_cast<char>(static_cast<unsigned char>(byte));
        }
        ++length;
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t point = static_cast<std::uint16_t>(units[i]);
        const bool lead = point >= 0xD800 && point <= 0xDBFF;
        if (lead && i + 1 < count) {
            const std::uint32_t next = static_cast<std::uint16_t>(units[i + 1]);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                point = 0x10000 + ((point - 0xD800) << 10) + (next - 0xDC00);
                ++i;
            }
        }
        if (point < 0x80) {
            put(point);
        } else if (point < 0x800) {
            put(0xC0 | point >> 6);
            put(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            put(0xE0 | point >> 12);
            put(0x80 | (point >> 6 & 0x3F));
            put(0x80 | (point & 0x3F));
        } else {
            put(0xF0 | point >> 18);
            put(0x80 | (point >> 12 & 0x3F));
            put(0x80 | (point >> 6 & 0x3F));
            put(0x80 | (point & 0x3F));
        }
    }
    if (size > 0) {
        text[length < size ? length : size - 1] = '\0';
    }
    return length;
}

// The length of the WTF-8 sequence that starts bytes[at] (of `size`), 0
// where none does (a stray byte, an overlong form, a value past U+10FFFF, a
// sequence the end cuts), with its code point. A surrogate's three bytes
// are a sequence here, as they are in no UTF-8: the family's one UTF-8
// decoder (words/words.h) is this one that refuses them.
inline std::size_t sequenceAt(const char* bytes, std::size_t size, std::size_t at,
                              std::uint32_t& point) {
    const auto byte = [bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
        point = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        point = lead & 0x1Fu;
        least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        point = lead & 0x0Fu;
        least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        point = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (at + length > size) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const unsigned char next = byte(at + k);
        if ((next & 0xC0u) != 0x80u) {
            return 0;
        }
        point = point << 6 | (next & 0x3Fu);
    }
    return point < least || point > 0x10FFFF ? 0 : length;
}

// The UTF-16 units of the zero-terminated WTF-8 `text`, into `units`, with
// a terminating zero unit: room for `size` units in all. False, with
// `units` undefined, when the text is no WTF-8 (a stray byte, an overlong
// form, a value past U+10FFFF, a pair of surrogates in three-byte forms, a
// sequence cut by the end) or when it does not fit.
template <typename Unit>
bool toUtf16(const char* text, Unit* units, std::size_t size) {
    std::size_t count = 0;
    bool afterLead = false;  // the last unit stored was a lone lead surrogate
    std::size_t end = 0;
    while (text[end] != '\0') {
        ++end;
    }
    for (std::size_t at = 0; at < end;) {
        std::uint32_t point = 0;
        const std::size_t length = sequenceAt(text, end, at, point);
        if (length == 0) {
            return false;
        }
        const bool trail = point >= 0xDC00 && point <= 0xDFFF;
        if (trail && afterLead) {
            return false;  // a pair written as two halves: its four bytes are its form
        }
        afterLead = point >= 0xD800 && point <= 0xDBFF;
        const std::size_t needed = point >= 0x10000 ? 2 : 1;
        if (count + needed + 1 > size) {
            return false;
        }
        if (point >= 0x10000) {
            units[count++] = static_cast<Unit>(0xD800 + ((point - 0x10000) >> 10));
            units[count++] = static_cast<Unit>(0xDC00 + ((point - 0x10000) & 0x3FF));
        } else {
            units[count++] = static_cast<Unit>(point);
        }
        at += length;
    }
    if (size == 0) {
        return false;
    }
    units[count] = 0;
    return true;
}

}  // namespace wtf8
