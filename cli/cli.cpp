#include "cli/cli.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

#include "console/console.h"
#include "image/d88_image.h"
#include "output/replace_file.h"
#include "platform/wtf8.h"
#include "words/words_text.h"

#ifndef D88CLI_VERSION
#define D88CLI_VERSION "unknown"
#endif

namespace cli {

std::vector<Argument> argumentsOf(int argc, char** argv) {
    std::vector<Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(Argument{argv[i]});
    }
    return arguments;
}

std::string programName(int argc, char** argv, const char* fallback) {
    return argc > 0 && argv[0] != nullptr && argv[0][0] != '\0' ? argv[0] : fallback;
}

#if defined(_WIN32)

namespace {

std::string wtf8Of(const wchar_t* wide) {
    const std::size_t units = std::wcslen(wide);
    std::string text(wtf8::fromUtf16(wide, units, nullptr, 0), '\0');
    wtf8::fromUtf16(wide, units, &text[0], text.size() + 1);
    return text;
}

}  // namespace

std::vector<Argument> argumentsOf(int argc, wchar_t** argv) {
    std::vector<Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back(Argument{wtf8Of(argv[i])});
    }
    return arguments;
}

std::string programName(int argc, wchar_t** argv, const char* fallback) {
    const std::string name = argc > 0 && argv[0] != nullptr ? wtf8Of(argv[0]) : "";
    return name.empty() ? fallback : name;
}

#endif

bool isPathSeparator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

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

bool openImage(D88Image& image, const Argument& file, OpenFailure* why) {
    return image.open(file.text.c_str(), why);
}

bool namesOpenFile(const D88Image& image, const Argument& name) {
    return image.namesOpenFile(name.text.c_str());
}

void start() {
    consoleStart();
#if !defined(_WIN32)
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

void writeOut(const std::string& text) {
    consoleWriteBytes(ConsoleStream::out, text.data(), text.size(), TextEncoding::utf8);
}

void writeErr(const std::string& text) {
    consoleWriteBytes(ConsoleStream::err, text.data(), text.size(), TextEncoding::utf8);
}

bool isOperand(const std::string& text, bool optionsEnded) {
    return optionsEnded || text.size() < 2 || text[0] != '-';
}

bool answered(const std::string& option, const std::string& usage, const char* help,
              const char* name) {
    if (option == "--help" || option == "-h") {
        writeOut(usage);
        writeOut(help);
        return true;
    }
    if (option == "--version") {
        writeOut(std::string(name) + " " D88CLI_VERSION "\n");
        return true;
    }
    return false;
}

void complain(const std::string& name, const std::string& text) {
    writeErr(name + ": " + text + "\n");
}

std::string refusalText(OutputRefusal refusal, const std::string& name) {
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

void notWritten(const std::string& name, const std::string& path, OutputRefusal refusal) {
    complain(name, readablePathText(path) + ": not written: " + refusalText(refusal, name));
}

int usageError(const std::string& name, const std::string& why, const std::string& usage) {
    if (!why.empty()) {
        complain(name, why);
    }
    writeErr(usage);
    return kExitRefused;
}

int finish(const char* name, int status) {
    const int error = consoleCloseOutput();
    if (error != 0) {
        // Without taking memory: this also ends a run that ran out of it.
        char line[256];
        std::snprintf(line, sizeof line, "%s: cannot write standard output: %s\n", name,
                      std::strerror(error));
        consoleWrite(ConsoleStream::err, line);
        return kExitWriteFailed;
    }
    return status;
}

namespace {

const char* outOfMemoryName = "";

[[noreturn]] void endOutOfMemory() {
    abandonOutputFilesNow();
    static_cast<void>(consoleCloseOutput());
    consoleWrite(ConsoleStream::err, outOfMemoryName);
    consoleWrite(ConsoleStream::err, ": out of memory\n");
    std::_Exit(kExitWriteFailed);
}

}  // namespace

void endRunOutOfMemory(const char* name) {
    outOfMemoryName = name;
    std::set_new_handler(endOutOfMemory);
}

}  // namespace cli
