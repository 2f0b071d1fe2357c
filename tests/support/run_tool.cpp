#include "run_tool.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> launcher() {
    std::vector<std::string> words;
    if (const char* value = std::getenv("D88CUT_LAUNCHER")) {
        std::istringstream in(value);
        for (std::string word; in >> word;) {
            words.push_back(word);
        }
    }
    return words;
}

}  // namespace

std::string toolPath() {
    if (const char* value = std::getenv("D88CUT_EXE")) {
        return value;
    }
    return D88CUT_EXECUTABLE;
}

ToolRun runTool(const std::string& workingDir, const std::vector<std::string>& arguments,
                bool noArguments) {
    return runTool(toolPath(), workingDir, arguments, noArguments);
}

ToolRun runTool(const std::string& program, const std::string& workingDir,
                const std::vector<std::string>& arguments, bool noArguments) {
    TempDir capture;  // outside the working folder, so it sees no extra files
    const std::string outPath = capture.file("stdout");
    const std::string errPath = capture.file("stderr");

    std::vector<std::string> words = launcher();
    words.push_back(program);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    if (!noArguments) {
        for (std::string& word : words) {
            argv.push_back(word.data());
        }
    }
    argv.push_back(nullptr);
    const std::string file = launcher().empty() ? program : launcher().front();

    const pid_t child = fork();
    if (child < 0) {
        throw std::runtime_error("fork failed");
    }
    if (child == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0 || chdir(workingDir.c_str()) != 0) {
            _exit(127);
        }
        if (file.find('/') == std::string::npos) {
            execvp(file.c_str(), argv.data());
        } else {
            execv(file.c_str(), argv.data());
        }
        _exit(127);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    ToolRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}
