// What reaches the user's screen. Redirected streams get the Shift-JIS bytes
// unchanged (the command-line tests check those everywhere); here the
// tool's streams are a pseudo-terminal. A POSIX d88cut shows UTF-8 there when
// the locale variables name UTF-8 and the Shift-JIS bytes otherwise. A
// Windows d88cut (run under Wine, whose console writes to the terminal)
// always shows readable text, whatever the locale.
#include <gtest/gtest.h>

#include <iconv.h>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/cp932.h"
#include "fixtures/d88_builder.h"
#include "fixtures/disk_set.h"
#include "tests/support/run_tool.h"
#include "tests/support/screen.h"
#include "tests/support/shift_jis.h"
#include "tests/support/temp_dir.h"

namespace {

std::string cuttingLines(const std::vector<const char*>& names) {
    std::string lines;
    for (const char* name : names) {
        lines += std::string("cutting ... ") + name + "\n";
    }
    return lines;
}

// The recognition lines of all four disks, whole, with their files.
const std::string kAllDisks =
    "Disk A (システム)を認識しました.\n" +
    cuttingLines({"PROG", "PROG2", "PSGDRV", "OPMDRV", "OP", "NORMAL1", "NORMAL2", "FENU1", "FENU2",
                  "FENU3"}) +
    "Disk B (テンブラ) を認識しました.\n" + cuttingLines({"TEMBRA1", "TEMBRA2", "TEMBRA3"}) +
    "Disk C (カロヴェン) を認識しました.\n" +
    cuttingLines({"KALOVEN1", "KALOVEN2", "KALOVEN3", "KALOVEN4", "KALOVEN5", "KALOVEN6",
                  "KALOVEN7", "KALOVEN8", "KALOVEN9", "KALOVEN10", "KALOVEN11", "KALOVEN12",
                  "KALOVEN13", "KALOVEN14", "KALOVEN15"}) +
    "ユーザーディスクを認識しました.\n";
const std::string kOpenFailure = "ファイルをオープンできません.\n";

Bytes allFourDisks() {
    return concat({setDiskBuilder(flatDisk(1, kSystemDiskSignature), "A").build(),
                   setDiskBuilder(flatDisk(2, kDiskBSignature), "B").build(),
                   setDiskBuilder(flatDisk(3, kDiskCSignature), "C").build(),
                   setDiskBuilder(flatDisk(4, kUserDiskSignature), "U").build()});
}

// Every locale variable off, then these set.
Environment locale(const std::vector<std::string>& settings) {
    Environment environment = {"LC_ALL", "LC_CTYPE", "LANG"};
    environment.insert(environment.end(), settings.begin(), settings.end());
    return environment;
}

class Terminal : public ::testing::Test {
protected:
    TempDir input;
    TempDir work;
};

}  // namespace

TEST_F(Terminal, JapaneseLinesAreShownAsTheLocaleAsks) {
    const std::string file = input.write("set.d88", allFourDisks());
    const std::string missing = input.file("missing.d88");
    struct Case {
        Environment environment;
        bool utf8;  // on POSIX; a Windows console always shows the text
    };
    std::vector<Case> cases = {
        {locale({"LANG=C.UTF-8"}), true},
        // Recognised by name: the locale need not be installed.
        {locale({"LANG=ja_JP.UTF-8"}), true},
        {locale({"LANG=en_US.utf8@euro"}), true},
        {locale({"LC_CTYPE=UTF-8"}), true},           // as macOS sets it
        {locale({"LC_ALL=", "LANG=C.UTF-8"}), true},  // an empty variable is not set
        {locale({"LC_ALL=C", "LANG=ja_JP.UTF-8"}), false},
        {locale({"LC_CTYPE=ja_JP.SJIS", "LANG=en_US.UTF-8"}), false},
        {locale({"LANG=ja_JP.eucJP"}), false},
        {locale({"LANG=UTF-16"}), false},
        {locale({}), false},
    };
    if (toolIsWindowsExe()) {
        // The Windows tool reads no locale variable; Wine's console draws on
        // the terminal in the Unix locale's character set, so it is given
        // one that is installed and UTF-8. Its console code page stays the
        // default OEM one, which has no Japanese.
        cases = {{locale({"LC_ALL=C.UTF-8"}), true}};
    }
    for (const auto& c : cases) {
        const std::string what = ::testing::PrintToString(c.environment);
        const bool readable = c.utf8 || toolIsWindowsExe();
        const std::string expected = readable ? kAllDisks : shiftJis(kAllDisks);
        const TerminalRun run =
            runToolOnTerminal(work.path(), {file}, c.environment, OnTerminal::both);
        EXPECT_EQ(run.status, 0) << what;
        EXPECT_EQ(readableScreen(run.screen), expected)
            << what << "\nas received: " << ::testing::PrintToString(run.screen);

        const TerminalRun failed =
            runToolOnTerminal(work.path(), {missing}, c.environment, OnTerminal::both);
        EXPECT_EQ(failed.status, 1) << what;
        EXPECT_EQ(readableScreen(failed.screen), readable ? kOpenFailure : shiftJis(kOpenFailure))
            << what << "\nas received: " << ::testing::PrintToString(failed.screen);
    }
}

TEST_F(Terminal, EachStreamIsJudgedOnItsOwn) {
    const std::string file = input.write("set.d88", allFourDisks());
    const std::string missing = input.file("missing.d88");
    const Environment utf8 = locale({"LANG=C.UTF-8"});

    // Standard output in a file keeps its bytes while standard error shows
    // on the terminal, and the other way round.
    const TerminalRun outToFile = runToolOnTerminal(work.path(), {file}, utf8, OnTerminal::errOnly);
    EXPECT_EQ(outToFile.status, 0);
    EXPECT_EQ(readableScreen(outToFile.screen), "") << ::testing::PrintToString(outToFile.screen);
    EXPECT_EQ(outToFile.out, shiftJis(kAllDisks));

    const TerminalRun errShown =
        runToolOnTerminal(work.path(), {missing}, utf8, OnTerminal::errOnly);
    EXPECT_EQ(errShown.status, 1);
    EXPECT_EQ(readableScreen(errShown.screen), kOpenFailure)
        << ::testing::PrintToString(errShown.screen);

    const TerminalRun errToFile =
        runToolOnTerminal(work.path(), {missing}, utf8, OnTerminal::outOnly);
    EXPECT_EQ(errToFile.status, 1);
    EXPECT_EQ(readableScreen(errToFile.screen), "") << ::testing::PrintToString(errToFile.screen);
    EXPECT_EQ(errToFile.err, shiftJis(kOpenFailure));
}

TEST(Cp932Table, AgreesWithTheSystemConverterWhereverItKnowsACharacter) {
    iconv_t converter = iconv_open("UTF-8", "CP932");
    ASSERT_NE(converter, reinterpret_cast<iconv_t>(-1));
    const auto reference = [&](std::string bytes) {
        char out[8];
        char* in = bytes.data();
        std::size_t inLeft = bytes.size();
        char* to = out;
        std::size_t outLeft = sizeof out;
        if (iconv(converter, &in, &inLeft, &to, &outLeft) == static_cast<std::size_t>(-1)) {
            return std::string("?");
        }
        return std::string(out, sizeof out - outLeft);
    };
    const auto ours = [](const std::string& bytes, int* taken) {
        char out[3];
        return std::string(
            out, static_cast<std::size_t>(encodeUtf8(decodeCp932(bytes.c_str(), taken), out)));
    };
    int known = 0;
    for (unsigned lead = 0x01; lead <= 0xFF; ++lead) {
        const std::string single(1, static_cast<char>(lead));
        if (!isCp932LeadByte(static_cast<unsigned char>(lead))) {
            int taken = 0;
            const std::string got = ours(single, &taken);
            EXPECT_EQ(taken, 1) << std::hex << lead;
            if (got != "\xEF\xBF\xBD") {
                EXPECT_EQ(got, reference(single)) << std::hex << lead;
                ++known;
            }
            continue;
        }
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) {
                continue;
            }
            const std::string pair = single + static_cast<char>(trail);
            int taken = 0;
            const std::string got = ours(pair, &taken);
            EXPECT_EQ(taken, 2) << std::hex << lead << ' ' << trail;
            if (got != "\xEF\xBF\xBD") {
                EXPECT_EQ(got, reference(pair)) << std::hex << lead << ' ' << trail;
                ++known;
            }
        }
    }
    iconv_close(converter);
    // ASCII, 63 half-width katakana, 83 hiragana, 86 katakana, ー, 認, 識.
    EXPECT_EQ(known, 127 + 63 + 83 + 86 + 3);
}

TEST(Cp932Table, ALeadByteWithoutItsSecondByteStandsAloneAndKeepsWhatFollows) {
    const struct {
        const char* bytes;
        std::uint32_t codePoint;
        int taken;
    } cases[] = {
        {"\x83", kReplacementCharacter, 1},    // at the end of the text
        {"\x83\n", kReplacementCharacter, 1},  // before a line feed
        {"\x83\x7F", kReplacementCharacter, 1}, {"\x83\xFD", kReplacementCharacter, 1},
        {"\x88\x9F", kReplacementCharacter, 2},  // a kanji the table lacks
        {"\x80", kReplacementCharacter, 1},     {"\xFD", kReplacementCharacter, 1},
    };
    for (const auto& c : cases) {
        int taken = 0;
        EXPECT_EQ(decodeCp932(c.bytes, &taken), c.codePoint) << c.bytes;
        EXPECT_EQ(taken, c.taken) << c.bytes;
    }
}

TEST(ConsoleLocale, UnderstandsTheUsualSpellingsOfUtf8) {
    for (const char* name :
         {"C.UTF-8", "C.utf8", "ja_JP.UTF-8", "en_US.utf8@euro", "UTF-8", "utf8"}) {
        EXPECT_TRUE(localeNamesUtf8(name)) << name;
    }
    for (const char* name : {"C", "POSIX", "ja_JP.SJIS", "ja_JP.eucJP", "en_US.ISO-8859-1",
                             "UTF-16", "ja_JP.UTF-8X", "ja_JP", ""}) {
        EXPECT_FALSE(localeNamesUtf8(name)) << name;
    }
}

// --- the console layer on its own ---------------------------------------------
// console_probe writes one file's bytes through the layer as one text and
// closes standard output. The texts are long enough to cross every buffer
// of the layer many times, at offsets that fall inside characters.

namespace {

// A code page 932 text in its UTF-8 form: ASCII, kana of both widths, the
// two kanji of the messages, a line feed; 41 characters, of 1 to 3 UTF-8
// bytes, repeated 4,000 times (about 160,000 characters).
std::string longJapanese() {
    std::string text;
    for (int i = 0; i < 4000; ++i) {
        text += "Disk C (カロヴェン) を認識しました. ｶﾛｳﾞｪﾝ " + std::to_string(i % 10) + "\n";
    }
    return text;
}

// UTF-8 of every length, and bytes that are not UTF-8 at all: what passes
// through must be every byte as it was.
std::string longUtf8() {
    std::string text;
    for (int i = 0; i < 6000; ++i) {
        text += "ディスク \xF0\x9F\x92\xBE \xC3\xA9 \xFF\xFE\x80 \x1b[0m";
        text += static_cast<char>('0' + i % 10);
        text += "\n";
    }
    return text;
}

// The same with characters only, UTF-8 of one to three bytes: Wine's
// console keeps one UTF-16 unit a cell, so that a character past U+FFFF
// (four bytes) shows as two replacement characters there.
std::string longUtf8Characters() {
    std::string text;
    for (int i = 0; i < 6000; ++i) {
        text += "ディスク \xE2\x80\x94 \xC3\xA9 ";
        text += static_cast<char>('0' + i % 10);
        text += "\n";
    }
    return text;
}

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

class ConsoleLayer : public ::testing::Test {
protected:
    TempDir input;
    TempDir work;
};

}  // namespace

// The console layer under test on a terminal: CONSOLE_PROBE_EXE from the
// environment (a console_probe.exe, run through D88CUT_LAUNCHER), else the
// probe this build made.
TEST_F(Terminal, TextOfAnyLengthOfEitherEncodingIsShownWhole) {
    const std::string japanese = longJapanese();
    const std::string sjis = input.write("sjis.txt", bytesOf(shiftJis(japanese)));
    const std::string utf8 = input.write("utf8.txt", bytesOf(longUtf8()));
    struct Case {
        const char* encoding;
        std::string file;
        Environment environment;
        std::string screen;
    };
    std::vector<Case> cases = {
        {"cp932", sjis, locale({"LANG=C.UTF-8"}), japanese},
        {"cp932", sjis, locale({"LANG=C"}), shiftJis(japanese)},
        // UTF-8 passes through, whatever the terminal: not a byte changed.
        {"utf8", utf8, locale({"LANG=C.UTF-8"}), longUtf8()},
        {"utf8", utf8, locale({"LANG=ja_JP.SJIS"}), longUtf8()},
    };
    if (isWindowsProgram(Program::consoleProbe)) {
        // The Windows console is handed characters, not bytes: the text
        // here is all characters (no stray bytes, no escape sequences),
        // and Wine draws it on a UTF-8 terminal (see above).
        const std::string text = longUtf8Characters();
        const std::string valid = input.write("valid.txt", bytesOf(text));
        cases = {{"cp932", sjis, locale({"LC_ALL=C.UTF-8"}), japanese},
                 {"utf8", valid, locale({"LC_ALL=C.UTF-8"}), text}};
    }
    for (const auto& c : cases) {
        const std::string what =
            std::string(c.encoding) + " " + ::testing::PrintToString(c.environment);
        const TerminalRun run =
            runProgramOnTerminal(programPath(Program::consoleProbe), work.path(),
                                 {c.encoding, c.file}, c.environment, OnTerminal::both);
        EXPECT_EQ(run.status, 0) << what;
        const std::string screen =
            isWindowsProgram(Program::consoleProbe) ? readableScreen(run.screen) : run.screen;
        ASSERT_EQ(screen.size(), c.screen.size()) << what;
        EXPECT_TRUE(screen == c.screen) << what;
    }
}

TEST_F(ConsoleLayer, RedirectedTextKeepsItsBytesAndAFullDeviceIsReported) {
    const std::string sjis = input.write("sjis.txt", bytesOf(shiftJis(longJapanese())));
    const std::string utf8 = input.write("utf8.txt", bytesOf(longUtf8()));
    for (const auto& [encoding, file] :
         {std::pair<std::string, std::string>{"cp932", sjis}, {"utf8", utf8}}) {
        const ToolRun run =
            runProgramWithStreams(CONSOLE_PROBE_EXECUTABLE, work.path(), {encoding, file},
                                  StreamTarget::captured, StreamTarget::captured);
        EXPECT_EQ(run.status, 0) << encoding;
        EXPECT_TRUE(bytesOf(run.out) == readFile(file)) << encoding;

        // The failure is kept from the first write that meets it to the
        // close; the text is too long to wait in a buffer for the close.
        for (const StreamTarget out : {StreamTarget::full, StreamTarget::closed}) {
            const ToolRun lost =
                runProgramWithStreams(CONSOLE_PROBE_EXECUTABLE, work.path(), {encoding, file}, out,
                                      StreamTarget::captured);
            EXPECT_EQ(lost.status, 3) << encoding;
            EXPECT_EQ(lost.err, std::to_string(out == StreamTarget::full ? ENOSPC : EBADF) + "\n")
                << encoding;
        }
    }
    // Nothing written is nothing lost.
    const std::string empty = input.write("empty.txt", Bytes{});
    const ToolRun quiet =
        runProgramWithStreams(CONSOLE_PROBE_EXECUTABLE, work.path(), {"utf8", empty},
                              StreamTarget::full, StreamTarget::captured);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
}
