#include "tests/support/run_tool.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#if defined(__APPLE__) && __has_include(<util.h>)
#include <util.h>
#elif defined(__APPLE__)
// A Mac's C library has openpty; the headers of a cross build for it (zig's)
// lack util.h, which declares it.
extern "C" int openpty(int* master, int* slave, char* name, termios* settings, winsize* size);
#else
#include <pty.h>
#endif

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

// A file that cannot be opened reads as an empty string. Callers count on that: a stream sent to
// the terminal, to a pipe or nowhere leaves no capture file behind.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> launcher() {
    std::vector<std::string> words;
    if (const char* value = std::getenv("D88CUT_LAUNCHER")) {
        std::istringstream in(value);
        // Splits on white space only, without quoting: "wine -x" gives two words. Unset or blank
        // gives none.
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
    }
    return words;
}

// The words of the command line, launcher first, and the file to execute.
struct Command {
    std::vector<std::string> words;
    std::string file;
};

// The system's own programs (/bin/sh, python3 found on the PATH) run on the
// machine as they are; the launcher is for the programs the build made, which
// may be for another (Windows under Wine, s390x under qemu).
bool isSystemProgram(const std::string& program) {
    if (program.find('/') == std::string::npos) {
        return true;
    }
    for (const char* folder : {"/bin/", "/sbin/", "/usr/bin/", "/usr/sbin/"}) {
        if (program.compare(0, std::char_traits<char>::length(folder), folder) == 0) {
            return true;
        }
    }
    return false;
}

Command command(const std::string& program, const std::vector<std::string>& arguments) {
    Command c;
    // A caller that names the launcher itself (wine, to start cmd) has put
    // it first already.
    const std::vector<std::string> words = launcher();
    if (!isSystemProgram(program) && (words.empty() || words.front() != program)) {
        c.words = words;
    }
    c.words.push_back(program);
    c.words.insert(c.words.end(), arguments.begin(), arguments.end());
    c.file = c.words.front();
    return c;
}

// qemu-user, dying of a signal that dumps core, says so on the program's
// standard error; that line is the emulator's, not the program's.
std::string withoutEmulatorsLine(std::string err) {
    static const std::string kLine = "qemu: uncaught target signal ";
    const std::size_t at = err.rfind(kLine);
    if (at != std::string::npos && (at == 0 || err[at - 1] == '\n') &&
        err.find('\n', at) == err.size() - 1) {
        err.erase(at);
    }
    return err;
}

bool isWindowsExe(const std::string& path) {
    // Without this, size() - 4 would wrap round for a shorter name and substr would throw.
    if (path.size() < 4) {
        return false;
    }
    std::string suffix = path.substr(path.size() - 4);
    for (char& c : suffix) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return suffix == ".exe";
}

// In the child: applies the environment changes and executes the command.
// The tool starts with the signals as a shell's foreground command gets
// them, whatever this process ignores or holds back (it must see to
// SIGXFSZ and SIGPIPE itself), but for those asked to be `ignored`.
[[noreturn]] void execute(Command& c, bool noArguments, const Environment& environment,
                          const std::vector<int>& ignored = {}) {
    // An ignored signal stays ignored across exec, so the defaults have to be put back here.
    for (const int signalNumber : {SIGXFSZ, SIGPIPE, SIGINT, SIGTERM, SIGHUP}) {
        std::signal(signalNumber, SIG_DFL);
    }
    // After the loop above, or the defaults would undo these.
    for (const int signalNumber : ignored) {
        std::signal(signalNumber, SIG_IGN);
    }
    if (std::any_of(c.words.begin(), c.words.end(), isWindowsExe)) {
        // Under Wine a file-size limit raises SIGXFSZ in Wine itself, where
        // the Windows program cannot see to it (Windows has no such
        // signal): ignored for it, so that it meets the failed write.
        std::signal(SIGXFSZ, SIG_IGN);
    }
    // The signal mask survives exec as well, so a signal blocked in the test process would never
    // reach the tool.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const std::string& change : environment) {
        // Only the first equals sign divides: "A=b=c" sets A to "b=c", and "A=" sets A to nothing
        // rather than removing it.
        const std::size_t equals = change.find('=');
        if (equals == std::string::npos) {
            unsetenv(change.c_str());
        } else {
            setenv(change.substr(0, equals).c_str(), change.c_str() + equals + 1, 1);
        }
    }
    // These point into the words of `c`, which therefore must stay unchanged until the exec.
    std::vector<char*> argv;
    if (!noArguments) {
        for (std::string& word : c.words) {
            argv.push_back(word.data());
        }
    }
    // exec needs the closing null; with `noArguments` it is the only entry.
    argv.push_back(nullptr);
    // A bare name such as wine is looked up in PATH, as already changed by `environment`. A name
    // with a slash is taken as a path, a relative one from the working folder the child has moved
    // to.
    if (c.file.find('/') == std::string::npos) {
        execvp(c.file.c_str(), argv.data());
    } else {
        execv(c.file.c_str(), argv.data());
    }
    // Reached only when exec failed. _exit skips the exit handlers and buffered output that the
    // child inherited from the test process.
    _exit(127);
}

// Reaps the child, trying again when a signal interrupts the wait. An exit with 3 returns 3 and
// stores signal 0; an end by SIGKILL returns -1 and stores 9.
int waitFor(pid_t child, int* signalNumber = nullptr) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (signalNumber != nullptr) {
        *signalNumber = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// CR LF back to LF, with a test failure for any line feed that came bare.
std::string windowsLines(const std::string& raw, const char* stream) {
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
            continue;
        }
        if (raw[i] == '\n' && (i == 0 || raw[i - 1] != '\r')) {
            // The whole stream, for a line that is not the program's (Wine's own).
            ADD_FAILURE() << "bare line feed at byte " << i << " of standard " << stream << ": "
                          << ::testing::PrintToString(raw);
        }
        text += raw[i];
    }
    return text;
}

// In the child: puts `target` on descriptor `fd`; false when it cannot.
bool redirect(int fd, StreamTarget target, const std::string& capturePath) {
    if (target == StreamTarget::closed) {
        // EBADF means that the descriptor was not open to begin with, which is the state asked
        // for.
        return ::close(fd) == 0 || errno == EBADF;
    }
    if (target == StreamTarget::widowedPipe) {
        // With the read end closed and no other reader, writes to the pipe fail. The write end
        // must survive on `fd`, so it is not closed when pipe happened to hand out that very
        // number.
        int ends[2];
        return pipe(ends) == 0 && ::close(ends[0]) == 0 && dup2(ends[1], fd) >= 0 &&
               (ends[1] == fd || ::close(ends[1]) == 0);
    }
    const int opened = target == StreamTarget::full
                           ? ::open("/dev/full", O_WRONLY)
                           : ::open(capturePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // If `fd` was free, open may have returned it directly; closing it then would undo the
    // redirection.
    return opened >= 0 && dup2(opened, fd) >= 0 && (opened == fd || ::close(opened) == 0);
}

ToolRun runProgram(const std::string& program, const std::string& workingDir,
                   const std::vector<std::string>& arguments, bool noArguments,
                   const Environment& environment, StreamTarget outTarget = StreamTarget::captured,
                   StreamTarget errTarget = StreamTarget::captured) {
    TempDir capture;  // outside the working folder, so it sees no extra files
    const std::string outPath = capture.file("stdout");
    const std::string errPath = capture.file("stderr");
    Command c = command(program, arguments);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        // The tool meets end of file on standard input instead of waiting for the test runner's
        // own input.
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || !redirect(1, outTarget, outPath) ||
            !redirect(2, errTarget, errPath) || chdir(workingDir.c_str()) != 0) {
            // The child must not return or throw: it would carry on with the tests as a second
            // process, and its copy of `capture` would delete the folder the parent reads.
            _exit(127);
        }
        execute(c, noArguments, environment);
    }
    ToolRun run;
    run.status = waitFor(child, &run.signal);
    run.rawOut = slurp(outPath);
    run.rawErr = slurp(errPath);
    // The program decides, not the launcher: a native program keeps its output unchanged.
    if (isWindowsExe(program)) {
        run.out = windowsLines(run.rawOut, "output");
        run.err = windowsLines(run.rawErr, "error");
    } else {
        run.out = run.rawOut;
        run.err = run.rawErr;
    }
    return run;
}

}  // namespace

std::string programPath(Program program) {
    struct Where {
        const char* variable;
        const char* built;
    };
    // Each program's built path is given to the tests by the build where it
    // made that program.
    static const Where kWhere[] = {
        {"D88CUT_EXE", D88CUT_EXECUTABLE},
#if defined(D88INFO_EXECUTABLE)
        {"D88INFO_EXE", D88INFO_EXECUTABLE},
#else
        {"D88INFO_EXE", ""},
#endif
        {"D88CONV_EXE", D88CONV_EXECUTABLE},
        {"D88PUT_EXE", D88PUT_EXECUTABLE},
#if defined(D88MERGE_EXECUTABLE)
        {"D88MERGE_EXE", D88MERGE_EXECUTABLE},
#else
        {"D88MERGE_EXE", ""},
#endif
        {"CONSOLE_PROBE_EXE", CONSOLE_PROBE_EXECUTABLE},
    };
    const Where& where = kWhere[static_cast<int>(program)];
    if (const char* value = std::getenv(where.variable)) {
        return value;
    }
    return where.built;
}

bool isWindowsProgram(Program program) { return isWindowsExe(programPath(program)); }

std::string usageName(Program program) {
    const std::string path = programPath(program);
    if (!isWindowsExe(path)) {
        return path;
    }
    const std::string name = path.substr(path.find_last_of('/') + 1);
    return name.substr(0, name.size() - 4);
}

std::string toolPath() { return programPath(Program::d88cut); }

bool toolIsWindowsExe() { return isWindowsExe(toolPath()); }

ToolRun runTool(const std::string& workingDir, const std::vector<std::string>& arguments,
                bool noArguments, const Environment& environment) {
    return runProgram(toolPath(), workingDir, arguments, noArguments, environment);
}

ToolRun runToolWithStreams(const std::string& workingDir, const std::vector<std::string>& arguments,
                           StreamTarget out, StreamTarget err) {
    return runProgram(toolPath(), workingDir, arguments, false, {}, out, err);
}

ToolRun runProgramWithStreams(const std::string& program, const std::string& workingDir,
                              const std::vector<std::string>& arguments, StreamTarget out,
                              StreamTarget err) {
    return runProgram(program, workingDir, arguments, false, {}, out, err);
}

ToolRun runTool(const std::string& program, const std::string& workingDir,
                const std::vector<std::string>& arguments, bool noArguments,
                const Environment& environment) {
    return runProgram(program, workingDir, arguments, noArguments, environment);
}

namespace {

// The parent closes its slave end after the fork; as long as it held one, the master would never
// report that the terminal's last user had gone.
TerminalRun runOnTerminal(Command c, bool windowsExe, const std::string& workingDir,
                          const Environment& environment, OnTerminal which) {
    TempDir capture;
    const std::string outPath = capture.file("stdout");
    const std::string errPath = capture.file("stderr");

    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("no pseudo-terminal");
    }
    termios settings{};
    tcgetattr(slave, &settings);
    // Set before the fork, so that the rules hold from the tool's first byte. Without OPOST a line
    // feed is not expanded to CR LF, and without ECHO input is not mixed into the screen.
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(slave, TCSANOW, &settings);

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        ::close(master);
        setsid();  // the terminal becomes the child's controlling terminal
        // Only a session leader without a terminal can take one, hence the setsid before it.
        ioctl(slave, TIOCSCTTY, 0);
        const int out = which == OnTerminal::errOnly
                            ? ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                            : slave;
        const int err = which == OnTerminal::outOnly
                            ? ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)
                            : slave;
        if (out < 0 || err < 0 || dup2(slave, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 ||
            chdir(workingDir.c_str()) != 0) {
            _exit(127);
        }
        execute(c, false, environment);
    }
    ::close(slave);

    // Read until every holder of the terminal has closed it (EIO or end of
    // file), or the tool has exited and the terminal stays quiet: under Wine
    // its server and console process hold the terminal for a while after.
    TerminalRun run;
    // Set once the child has been reaped in the loop, since it cannot be waited for twice.
    bool exited = false;
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        // While the tool runs, wake every 50 ms to see whether it has exited; afterwards wait for
        // 500 ms of silence. Each chunk that arrives starts that wait afresh.
        const int polled = poll(&ready, 1, exited ? 500 : 50);
        if (polled > 0) {
            char chunk[4096];
            const ssize_t got = ::read(master, chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            run.screen.append(chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (exited) {
            break;
        }
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    // The terminal closed before the exit was noticed, so the child still has to be reaped.
    if (!exited) {
        run.status = waitFor(child);
    }
    ::close(master);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    // Only the files are converted; `screen` keeps its bytes as received.
    if (windowsExe) {
        run.out = windowsLines(run.out, "output");
        run.err = windowsLines(run.err, "error");
    }
    return run;
}

}  // namespace

StartedTool::StartedTool(const std::string& workingDir, const std::vector<std::string>& arguments,
                         const Environment& environment, const std::vector<int>& ignored)
    : StartedTool(toolPath(), workingDir, arguments, environment, ignored) {}

StartedTool::StartedTool(const std::string& program, const std::string& workingDir,
                         const std::vector<std::string>& arguments, const Environment& environment,
                         const std::vector<int>& ignored) {
    const std::string outPath = capture_.file("stdout");
    const std::string errPath = capture_.file("stderr");
    Command c = command(program, arguments);
    launched_ = c.words.size() > arguments.size() + 1;
    pid_ = fork();
    if (pid_ < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // A signal that dumps core (SIGQUIT, SIGXCPU) leaves no core file
        // among the files the test looks at.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        const int in = ::open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || !redirect(1, StreamTarget::captured, outPath) ||
            !redirect(2, StreamTarget::captured, errPath) || chdir(workingDir.c_str()) != 0) {
            _exit(127);
        }
        execute(c, false, environment, ignored);
    }
}

StartedTool::~StartedTool() {
    // After finish the number may belong to another process, so it must not be signalled. Waiting
    // here means the process is gone before `capture_` removes its folder.
    if (!finished_ && pid_ > 0) {
        kill(pid_, SIGKILL);
        waitFor(pid_);
    }
}

ToolRun StartedTool::finish() {
    ToolRun run;
    run.status = waitFor(pid_, &run.signal);
    finished_ = true;
    run.rawOut = run.out = slurp(capture_.file("stdout"));
    run.rawErr = run.err = launched_ ? withoutEmulatorsLine(slurp(capture_.file("stderr")))
                                     : slurp(capture_.file("stderr"));
    return run;
}

TerminalRun runToolOnTerminal(const std::string& workingDir,
                              const std::vector<std::string>& arguments,
                              const Environment& environment, OnTerminal which) {
    return runOnTerminal(command(toolPath(), arguments), toolIsWindowsExe(), workingDir,
                         environment, which);
}

TerminalRun runProgramOnTerminal(const std::string& program, const std::string& workingDir,
                                 const std::vector<std::string>& arguments,
                                 const Environment& environment, OnTerminal which) {
    return runOnTerminal(command(program, arguments), isWindowsExe(program), workingDir,
                         environment, which);
}
