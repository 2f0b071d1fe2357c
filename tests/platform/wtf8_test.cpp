// The one form of a Windows path: every sequence of UTF-16 units, lone
// surrogates included, as WTF-8 and back unit for unit; and the byte
// strings that are no WTF-8, refused.
#include <gtest/gtest.h>

#include <string>

#include "platform/wtf8.h"

namespace {

std::string wtf8Of(const std::u16string& units) {
    std::string text(wtf8::fromUtf16(units.data(), units.size(), nullptr, 0), '\0');
    wtf8::fromUtf16(units.data(), units.size(), &text[0], text.size() + 1);
    return text;
}

}  // namespace

TEST(Wtf8, EveryUnitSequenceHasOneFormThatComesBackWhole) {
    const struct {
        const char* what;
        std::u16string units;
        std::string bytes;
    } cases[] = {
        {"ASCII", u"DISK.D88", "DISK.D88"},
        {"Japanese", u"\u30C7\u30A3\u30B9\u30AF",
         "\xE3\x83\x87\xE3\x82\xA3\xE3\x82\xB9\xE3\x82\xAF"},
        {"a pair", u"\U0001F4BE", "\xF0\x9F\x92\xBE"},
        {"a lone lead", std::u16string{u'a', char16_t(0xD83D), u'b'},
         "a\xED\xA0\xBD"
         "b"},
        {"a lone trail", std::u16string{char16_t(0xDCBE)}, "\xED\xB2\xBE"},
        {"a lead at the end", std::u16string{u'x', char16_t(0xD800)}, "x\xED\xA0\x80"},
        {"trail before lead", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
         "\xED\xB0\x80\xED\xA0\x80"},
        {"two leads, then a trail",
         std::u16string{char16_t(0xD800), char16_t(0xD800), char16_t(0xDC00)},
         "\xED\xA0\x80\xF0\x90\x80\x80"},
        {"the last BMP unit", std::u16string{char16_t(0xFFFF)}, "\xEF\xBF\xBF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wtf8Of(c.units), c.bytes);
        char16_t back[16];
        ASSERT_TRUE(wtf8::toUtf16(c.bytes.c_str(), back, 16));
        EXPECT_EQ(std::u16string(back), c.units);
    }
}

TEST(Wtf8, BytesThatAreNoWtf8AreRefused) {
    const char* const cases[] = {
        "\x80",                      // a stray continuation byte
        "\xC0\x80",                  // an overlong NUL
        "\xE0\x80\x80",              // an overlong three-byte form
        "\xF4\x90\x80\x80",          // past U+10FFFF
        "\xFF",                      // no lead byte
        "\xE3\x83",                  // cut by the end
        "\xED\xA0\x80\xED\xB0\x80",  // a pair as two halves: its form is F0 90 80 80
    };
    for (const char* bytes : cases) {
        char16_t units[16];
        EXPECT_FALSE(wtf8::toUtf16(bytes, units, 16)) << bytes;
    }
}

TEST(Wtf8, ATextCutToItsRoomSaysItsFullLength) {
    const std::u16string units = u"\u30C7\u30A3";  // six bytes of WTF-8
    char text[5] = "????";
    EXPECT_EQ(wtf8::fromUtf16(units.data(), units.size(), text, sizeof text), 6u);
    EXPECT_EQ(std::string(text), "\xE3\x83\x87\xE3");
    // Two units and their terminator: three.
    char16_t room[3];
    EXPECT_FALSE(wtf8::toUtf16("ab", room, 2));
    EXPECT_TRUE(wtf8::toUtf16("ab", room, 3));
    EXPECT_FALSE(wtf8::toUtf16("", room, 0));
}
