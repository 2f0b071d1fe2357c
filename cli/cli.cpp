/*
 * Turns a program's table of options into its command-line handling: matching arguments, the usage
 * line, the help, and the refusals on standard error. Constructing a Shell sets the out-of-memory
 * handler; parse then keeps the table and writes through the pointers its options hold. usage and
 * help render that kept table, so they show a program's options only once parse has been entered.
 * A refusal travels as a status: parse returns false with status set, for the caller to end with.
 * The free functions at the end word the complaints about paths and formats, which go out through
 * writeErr.
 */
#include "cli/cli.h"

#include <cstdlib>
#include <new>

#include "console/console.h"
#include "output/replace_file.h"
#include "words/read_as.h"
#include "words/words_text.h"

#ifndef D88CLI_VERSION
// Must be a string literal: parse joins it to its neighbours by literal concatenation.
#define D88CLI_VERSION "unknown"
#endif

namespace cli {

namespace {

// The name of the program in a run that ran out of memory: set with the
// handler, a string literal.
const char* outOfMemoryName = "";

// Runs as the new-handler, so it must not return (operator new would try again) and should not
// allocate: the message goes out as two ready-made strings instead of through complain, which
// builds new ones. Output files are abandoned first, because _Exit runs no destructors or atexit
// handlers that could do it later. The result of closing the output is dropped, as the status
// already reports failure.
[[noreturn]] void endOutOfMemory() {
    abandonOutputFilesNow();
    static_cast<void>(consoleCloseOutput());
    consoleWrite(ConsoleStream::err, outOfMemoryName);
    consoleWrite(ConsoleStream::err, ": out of memory\n");
    std::_Exit(kExitWriteFailed);
}

// A lone "-" and an empty argument count as operands, being shorter than two characters; "-x" is
// one only after "--".
bool isOperand(const std::string& text, bool optionsEnded) {
    return optionsEnded || text.size() < 2 || text[0] != '-';
}

// The option as the usage line shows it: "-f", "--lossy", "-o DIR".
std::string usageSpec(const Option& option) {
    std::string spec = option.shortName != '\0' ? std::string("-") + option.shortName
                                                : std::string("--") + option.longName;
    return option.value != nullptr ? spec + " " + option.value : spec;
}

// The option as the help shows it: "-f, --force", "--lossy", "-o DIR".
std::string helpSpec(char shortName, const char* longName, const char* value) {
    std::string spec;
    if (shortName != '\0') {
        spec = std::string("-") + shortName;
    }
    if (longName != nullptr) {
        spec += (spec.empty() ? "--" : ", --") + std::string(longName);
    }
    return value != nullptr ? spec + " " + value : spec;
}

// Whether an argument is the option: "-f" or "--force".
bool matches(const Option& option, const std::string& text) {
    // Only whole arguments match: neither "-fo" for two short options nor "--format=d88" is
    // recognised. The "--" comparison has to come first, since it proves the text has two
    // characters; compare from position 2 would throw on a shorter one.
    return (option.shortName != '\0' && text.size() == 2 && text[0] == '-' &&
            text[1] == option.shortName) ||
           (option.longName != nullptr && text.compare(0, 2, "--") == 0 &&
            text.compare(2, std::string::npos, option.longName) == 0);
}

// The help's lines of the options, each help line set at one column two
// places past the widest option.
std::string optionLines(const std::vector<Option>& options, const char* operandsAre) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const Option& option : options) {
        rows.emplace_back(helpSpec(option.shortName, option.longName, option.value), option.help);
    }
    rows.emplace_back(helpSpec('h', "help", nullptr), "show this text");
    rows.emplace_back(helpSpec('\0', "version", nullptr), "show the version");
    rows.emplace_back("--",
                      std::string("end of the options: every later argument is ") + operandsAre);
    std::size_t width = 0;
    for (const auto& row : rows) {
        width = row.first.size() > width ? row.first.size() : width;
    }
    std::string text;
    for (const auto& [spec, help] : rows) {
        // The padding never drops below two spaces, width being the longest spec. With only the
        // three built-in rows width is 10 ("-h, --help"), so "--" gets 10 spaces and each help
        // text starts after 14 characters, the same width + 4 that continuation lines are indented
        // by below.
        std::string line = "  " + spec + std::string(width + 2 - spec.size(), ' ');
        for (const char c : help) {
            line += c;
            if (c == '\n') {
                line += std::string(width + 4, ' ');
            }
        }
        text += line + "\n";
    }
    return text;
}

}  // namespace

// Returns a changed copy, so calls can be chained while a table is written. Group 0 means no
// group; the members of a group must stand side by side in the table for usage to bracket them
// together.
Option Option::inGroup(int number) const {
    Option option = *this;
    option.group = number;
    return option;
}

// Leaves the option out of the generated brackets in usage, for programs whose forms spell it out;
// parse and the help treat it like the others.
Option Option::shownInForms() const {
    Option option = *this;
    option.inForms = true;
    return option;
}

// The pointers are kept, not what they point at, so the variable behind given must outlive parse.
// A shortName of '\0' or a null longName means there is no such spelling.
Option flag(char shortName, const char* longName, bool* given, const char* help) {
    Option option;
    option.shortName = shortName;
    option.longName = longName;
    option.help = help;
    option.given = given;
    return option;
}

// A non-null value is what makes parse consume the next argument; text must then point at a
// string, as parse stores through it unchecked.
Option valued(char shortName, const char* longName, const char* value, const char* valueIs,
              bool* given, std::string* text, const char* help) {
    Option option = flag(shortName, longName, given, help);
    option.value = value;
    option.valueIs = valueIs;
    option.text = text;
    return option;
}

// The name is set before the handler is installed, so that the handler has it from the first
// failed allocation on.
Shell::Shell(const Program& program, const CommandLine& line) : program_(program), line_(line) {
    outOfMemoryName = program.name;
    std::set_new_handler(endOutOfMemory);
    start(program.name);
}

// Operands are appended in the order given and may stand between options. status is written only
// when the result is false, and options read before the refusal have already set their variables.
bool Shell::parse(const std::vector<Option>& options, std::vector<std::string>& operands,
                  int& status) {
    // Kept before anything is read, because usageError and help render options_ and may be called
    // on the first argument.
    options_ = options;
    std::vector<int> givenAt(options.size(), -1);  // where each option came, for its group
    bool optionsEnded = false;
    for (int i = 0; i < line_.count; ++i) {
        const std::string text = line_.arguments[i];
        if (isOperand(text, optionsEnded)) {
            operands.push_back(text);
            continue;
        }
        if (text == "--") {
            optionsEnded = true;
            continue;
        }
        // Acts as soon as it is reached: "--bogus --help" is refused for the unknown option, while
        // "--help --bogus" shows the help.
        if (text == "-h" || text == "--help" || text == "--version") {
            writeOut(text == "--version" ? std::string(program_.name) + " " D88CLI_VERSION "\n"
                                         : help());
            status = kExitSuccess;
            return false;
        }
        std::size_t k = 0;
        while (k < options.size() && !matches(options[k], text)) {
            ++k;
        }
        if (k == options.size()) {
            status = usageError("unknown option " + readablePathText(text));
            return false;
        }
        const Option& option = options[k];
        if (option.value != nullptr) {
            // The next argument is taken whatever it looks like: "-o -f" stores "-f" as the value
            // and does not give -f. When an option is repeated, the last value stays.
            if (i + 1 >= line_.count) {
                status = usageError(text + " needs " + option.valueIs);
                return false;
            }
            *option.text = line_.arguments[++i];
        }
        if (option.given != nullptr) {
            *option.given = true;
        }
        givenAt[k] = i;
    }
    // Two of one group: named as the table has them, the later first
    // ("--svg and --json do not go together").
    for (std::size_t a = 0; a < options.size(); ++a) {
        // Starting b past a means that one option given twice is no conflict. The message uses
        // long names alone, so options in a group need one.
        for (std::size_t b = a + 1; b < options.size(); ++b) {
            if (options[a].group != 0 && options[a].group == options[b].group && givenAt[a] >= 0 &&
                givenAt[b] >= 0) {
                status = usageError(helpSpec('\0', options[b].longName, nullptr) + " and " +
                                    helpSpec('\0', options[a].longName, nullptr) +
                                    " do not go together");
                return false;
            }
        }
    }
    return true;
}

// An empty why prints the usage alone. The status is returned so that callers can pass it straight
// on.
int Shell::usageError(const std::string& why) const {
    if (!why.empty()) {
        complain(why);
    }
    writeErr(usage());
    return kExitRefused;
}

std::string Shell::usage() const {
    std::string name = line_.invokedAs;
#if defined(_WIN32)
    // Windows gives a program its whole path, which nobody typed: the name
    // is what a user types.
    name = baseName(name);
    const std::size_t n = name.size();
    // Or-ing 0x20 lower-cases an ASCII letter, so "tool.EXE" becomes "tool"; n > 4 keeps a name
    // that is nothing but ".exe" from becoming empty.
    if (n > 4 && name[n - 4] == '.' && (name[n - 3] | 0x20) == 'e' && (name[n - 2] | 0x20) == 'x' &&
        (name[n - 1] | 0x20) == 'e') {
        name.resize(n - 4);
    }
#endif
    name = name.empty() ? program_.name : readablePathText(name);
    std::string brackets;
    for (std::size_t k = 0; k < options_.size(); ++k) {
        const Option& option = options_[k];
        if (option.inForms) {
            continue;
        }
        // Neighbours of one group share a pair of brackets: two grouped flags --svg and --json
        // give " [--svg" and then " | --json]".
        const bool groupGoesOn =
            option.group != 0 && k > 0 && options_[k - 1].group == option.group;
        const bool groupEnds =
            option.group == 0 || k + 1 == options_.size() || options_[k + 1].group != option.group;
        brackets += (groupGoesOn ? " | " : " [") + usageSpec(option) + (groupEnds ? "]" : "");
    }
    std::string text;
    const std::string forms = program_.forms;
    // One usage line per line of forms. The <= lets empty forms still give one line; for "a\nb" at
    // goes 0, 2, 4 and stops past the size of 3.
    for (std::size_t at = 0; at <= forms.size();) {
        std::size_t end = forms.find('\n', at);
        end = end == std::string::npos ? forms.size() : end;
        text += (text.empty() ? "Usage: " : "       ") + name + brackets + " " +
                forms.substr(at, end - at) + "\n";
        at = end + 1;
    }
    return text;
}

std::string Shell::help() const {
    return usage() + program_.about + "\n" + optionLines(options_, program_.operandsAre) + "\n" +
           program_.statuses;
}

Option formatOption(bool* given, std::string* text) {
    return valued('\0', "format", "d88|2d", "a format (d88 or 2d)", given, text,
                  "read every image file as this format: d88 (a D88 file) or\n"
                  "2d (a raw 2D dump), for files whose bytes cannot tell;\n"
                  "without it the bytes decide, the name a hint");
}

// Without the option the bytes decide. Case is ignored ("D88" is accepted), and on any other text
// format is left untouched and the caller has formatError for the message.
bool readerFormat(bool given, const std::string& text, D88Image::Format& format) {
    if (!given) {
        format = D88Image::Format::byContent;
        return true;
    }
    std::string lower = text;
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (lower != "d88" && lower != "2d") {
        return false;
    }
    format = lower == "d88" ? D88Image::Format::d88 : D88Image::Format::raw2d;
    return true;
}

std::string formatError(const std::string& text) {
    return "--format " + readablePathText(text) + ": the format must be d88 or 2d";
}

// Silent when the name or the option settled the format; for other reasons a note goes to standard
// error, leaving standard output alone.
void sayFormatTaken(const std::string& path, const D88Image& reader) {
    const D88Image::FormatReason reason = reader.formatReason();
    if (reason == D88Image::FormatReason::name || reason == D88Image::FormatReason::given) {
        return;
    }
    complainAbout(path, wordsText([&reader, reason](char* text, std::size_t size) {
                      return formatFormatNote(reader.container(), reason, text, size);
                  }));
}

bool isPathSeparator(char c) {
#if defined(_WIN32)
    // The colon counts too, so that "C:disk.d88" has the base name "disk.d88".
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

// A path ending in a separator gives an empty name.
std::string baseName(const std::string& path) {
    std::size_t start = path.size();
    while (start > 0 && !isPathSeparator(path[start - 1])) {
        --start;
    }
    return path.substr(start);
}

bool hasD88Ending(const std::string& name) {
    const std::size_t n = name.size();
    return n >= 4 && name[n - 4] == '.' && (name[n - 3] == 'd' || name[n - 3] == 'D') &&
           name[n - 2] == '8' && name[n - 1] == '8';
}

void writeOut(const std::string& text) {
    consoleWriteBytes(ConsoleStream::out, text.data(), text.size(), TextEncoding::utf8);
}

void writeErr(const std::string& text) {
    consoleWriteBytes(ConsoleStream::err, text.data(), text.size(), TextEncoding::utf8);
}

void complain(const std::string& text) { writeErr(programName() + (": " + text) + "\n"); }

void complainAbout(const std::string& path, const std::string& text) {
    complain(readablePathText(path) + ": " + text);
}

void cannotOpen(const std::string& path, const std::string& reason) {
    complain("cannot open " + readablePathText(path) + ": " + reason);
}

void cannotRead(const std::string& path, const std::string& reason) {
    complain("cannot read " + readablePathText(path) + ": " + reason);
}

void cannotWrite(const std::string& path, const std::string& reason) {
    complain("cannot write " + readablePathText(path) + ": " + reason);
}

void cannotWriteInto(const std::string& folder, const std::string& reason) {
    complain("cannot write into " + readablePathText(folder) + ": " + reason);
}

void notWritten(const std::string& path, OutputRefusal refusal) {
    complainAbout(path, "not written: " + refusalText(refusal));
}

// OutputRefusal::none gives an empty string.
std::string refusalText(OutputRefusal refusal) {
    const std::string name = programName();
    switch (refusal) {
        case OutputRefusal::none:
            break;
        case OutputRefusal::exists:
            return "it exists (-f replaces it)";
        case OutputRefusal::theInput:
            return "it is the input file";
        case OutputRefusal::anInput:
            return "it is one of the input files";
        case OutputRefusal::writtenAlready:
            return "this run has written it already";
        case OutputRefusal::notAFile:
            return "it is neither a plain file nor a link to one (" + name +
                   " replaces only those)";
        case OutputRefusal::standardStream:
            return "it is a link to a standard stream's file (" + name +
                   " writes an output only as a file of its own)";
    }
    return "";
}

}  // namespace cli
