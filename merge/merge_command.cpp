#include "merge/merge_command.h"

#include <cerrno>
#include <cstdint>
#include <memory>

#include "image/d88_image.h"
#include "image/raw_2d.h"
#include "merge/merge_plan.h"
#include "merge/merge_words.h"
#include "output/replace_file.h"
#include "platform/input_file.h"
#include "platform/windows_api.h"
#include "words/words_text.h"

namespace {

using cli::kExitRefused;
using cli::kExitSuccess;
using cli::kExitWriteFailed;

// Messages begin with the program's own name, whatever it was invoked as;
// the usage line shows the latter.
const std::string kName = "d88merge";

const char kHelp[] =
    "Merges copies of one disk into one sound disk.\n"
    "\n"
    "Reads every FILE (D88 files and raw 2D dumps alike) and takes each image that\n"
    "d88cut recognises as disk A, B or C as a copy of that disk. For each sector it\n"
    "takes the bytes of the copies that read it whole (status 0x00, no deleted\n"
    "mark, all 256 bytes); where they disagree, the bytes more than half of them\n"
    "give (the others are named), else the first copy's (a conflict); where no copy\n"
    "reads it whole, the best copy's record as that copy has it. OUT holds one image\n"
    "for each disk found, in the order A, B, C (.d88), or the dump of each disk\n"
    "(.2d; NAME-A.2d, NAME-B.2d, NAME-C.2d for several); a line for each disk says\n"
    "which of its files are whole and why the others are not.\n"
    "\n"
    "  -f, --force  replace an existing OUT (never one of the FILEs)\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "  --           end of the options: every later argument is a path\n"
    "\n"
    "Exit status: 0 when every image was merged and every file of every disk is\n"
    "whole, 1 for a usage error, a FILE that cannot be read, an image not merged, a\n"
    "conflict or a file still not whole, 2 when OUT or standard output cannot be\n"
    "written (an existing OUT without -f included).\n";

std::string usageLine(const std::string& program) {
    return "Usage: " + program + " [-f] OUT FILE...\n";
}

void complain(const std::string& text) { cli::complain(kName, text); }

enum class Format { d88, raw2d };

// The file an argument leads to, links followed: on Windows by its UTF-16
// path itself, which any name has.
FileIdentity identityOf(const cli::Argument& path) {
#if defined(_WIN32)
    return identityOfNameWide(path.wide, true);
#else
    return identityOfName(path.text.c_str(), true);
#endif
}

// The same for a name made from one (UTF-8 on Windows).
FileIdentity identityOf(const std::string& path) {
#if defined(_WIN32)
    const int size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, nullptr, 0);
    if (size <= 0) {
        return FileIdentity{};
    }
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.c_str(), -1, &wide[0], size);
    return identityOfNameWide(wide.c_str(), true);
#else
    return identityOfName(path.c_str(), true);
#endif
}

// One file to write: its name (the argument it is, if it is one), and the
// merged disks it holds.
struct Output {
    std::string name;
    const cli::Argument* argument;
    std::vector<const merge::MergedDisk*> disks;
};

// The files OUT names: OUT itself for a D88 file, or for a dump of one
// disk; for dumps of several, one for each, "-A", "-B" or "-C" before the
// ending.
std::vector<Output> outputsOf(const cli::Argument& argument, Format format,
                              const std::vector<merge::MergedDisk>& disks) {
    const std::string& out = argument.text;
    std::vector<Output> outputs;
    if (format == Format::d88 || disks.size() == 1) {
        outputs.push_back({out, &argument, {}});
        for (const merge::MergedDisk& disk : disks) {
            outputs.back().disks.push_back(&disk);
        }
        return outputs;
    }
    const std::string stem = out.substr(0, out.size() - 3);
    const std::string ending = out.substr(out.size() - 3);
    for (const merge::MergedDisk& disk : disks) {
        const char* letter = disk.kind() == DiskKind::systemDisk ? "A"
                             : disk.kind() == DiskKind::diskB    ? "B"
                                                                 : "C";
        outputs.push_back({stem + "-" + letter + ending, nullptr, {&disk}});
    }
    return outputs;
}

class Run {
public:
    Run(bool force, const std::vector<const cli::Argument*>& files) : force_(force), files_(files) {
        for (const cli::Argument* file : files) {
            names_.push_back(readablePathText(file->text));
            inputs_.push_back(identityOf(*file));
        }
    }

    int status() const { return status_; }

    // Reads every FILE into the plan; false when one could not be read.
    bool readFiles() {
        // On the heap: the reader's block buffer is large for a stack.
        const std::unique_ptr<D88Image> reader = std::make_unique<D88Image>();
        bool allRead = true;
        for (std::size_t k = 0; k < files_.size(); ++k) {
            const std::size_t first = earlierSameFile(k);
            if (first < k) {
                complain(names_[k] + ": not merged: it is the same file as " + names_[first]);
                fail(kExitRefused);
                continue;
            }
            OpenFailure why;
            if (!cli::openImage(*reader, *files_[k], &why)) {
                complain("cannot open " + names_[k] + ": " + openFailureText(why));
                fail(kExitRefused);
                allRead = false;
                continue;
            }
            const std::size_t before = plan_.notMerged().size();
            plan_.addFile(*reader, k);
            for (std::size_t i = before; i < plan_.notMerged().size(); ++i) {
                complain(merge::notMergedLine(plan_.notMerged()[i], names_));
                fail(kExitRefused);
            }
            static_cast<void>(reader->open(nullptr));
        }
        plan_.finish();
        return allRead;
    }

    const std::vector<merge::MergedDisk>& disks() const { return plan_.disks(); }

    // What the merge found, disk by disk: the sector lines, and whether
    // a conflict or a file not whole makes the run a failed one.
    void sayFindings() {
        for (const merge::MergedDisk& disk : disks()) {
            for (const std::string& line : merge::sectorLines(disk, names_)) {
                complain(line);
            }
            bool conflict = false;
            for (int index = 0; index < merge::kSectors; ++index) {
                conflict = conflict || disk.sector(index).outcome == merge::Outcome::conflict;
            }
            if (conflict || !disk.filesWhole()) {
                fail(kExitRefused);
            }
        }
    }

    // Writes one output, unless it would take the place of an input, of
    // something that is no file, or without -f of any file at all (also one
    // that another program makes while this one is written: the rename then
    // refuses to replace it).
    void write(const Output& output, Format format) {
        const std::string shown = readablePathText(output.name);
        if (const char* refusal = refusalOf(output, format)) {
            complain(shown + ": not written: " + refusal);
            fail(kExitWriteFailed);
            return;
        }
        char reason[256] = "";
        ReplacementFile file;
        const bool begun = force_ ? file.begin(output.name.c_str(), reason, sizeof reason)
                                  : file.beginNew(output.name.c_str(), reason, sizeof reason);
        const merge::MergeSink sink = [&file](const std::uint8_t* data, std::size_t size) {
            return file.write(data, size, nullptr, 0);
        };
        const bool copied =
            begun && (format == Format::d88 ? merge::writeD88(output.disks, sink)
                                            : merge::writeDump(*output.disks[0], sink));
        if (!begun || !file.commit(reason, sizeof reason) || !copied) {
            if (!force_ && file.failure() == EEXIST) {
                complain(shown + ": not written: it exists (-f replaces it)");
            } else {
                complain("cannot write " + shown + ": " + reason);
            }
            fail(kExitWriteFailed);
            return;
        }
        for (std::size_t i = 0; i < output.disks.size(); ++i) {
            const std::string into =
                output.disks.size() == 1 ? shown : shown + " image " + std::to_string(i);
            cli::writeOut(merge::diskLine(*output.disks[i], names_, into) + "\n");
        }
    }

    void fail(int status) {
        if (status > status_) {
            status_ = status;
        }
    }

private:
    // The first FILE before number k that is the same file, or k.
    std::size_t earlierSameFile(std::size_t k) const {
        std::size_t j = 0;
        while (j < k && !sameFile(inputs_[j], inputs_[k])) {
            ++j;
        }
        return j;
    }

    // Why an output must not be written, -f or not, or without -f because
    // it exists; nullptr when it may be.
    const char* refusalOf(const Output& output, Format format) const {
        const FileIdentity target =
            output.argument != nullptr ? identityOf(*output.argument) : identityOf(output.name);
        for (const FileIdentity& input : inputs_) {
            if (sameFile(target, input)) {
                return "it is one of the input files";
            }
        }
        const NameStanding standing = standingOfName(output.name.c_str());
        if (standing == NameStanding::other) {
            return "it is neither a plain file nor a link to one (d88merge replaces only those)";
        }
        if (standing == NameStanding::stream) {
            return "it is a link to a standard stream's file (d88merge writes OUT only as a file "
                   "of its own)";
        }
        if (standing == NameStanding::file && !force_) {
            return "it exists (-f replaces it)";
        }
        if (format == Format::raw2d && !merge::fitsDump(*output.disks[0])) {
            return "a raw 2D dump cannot keep the sectors of the disk that are not whole (a .d88 "
                   "OUT keeps them as the copies have them)";
        }
        return nullptr;
    }

    bool force_;
    const std::vector<const cli::Argument*>& files_;
    merge::FileNames names_;
    std::vector<FileIdentity> inputs_;  // of every FILE, as the run began
    merge::MergePlan plan_;
    int status_ = kExitSuccess;
};

int mergeFiles(bool force, const std::vector<const cli::Argument*>& paths,
               const std::string& program) {
    const std::string& out = paths[0]->text;
    const std::string shownOut = readablePathText(out);
    Format format = Format::d88;
    if (raw2d::hasRawName(out.c_str())) {
        format = Format::raw2d;
    } else if (!cli::hasD88Ending(out)) {
        return cli::usageError(kName, shownOut + ": the output's name must end in .d88 or .2d",
                               usageLine(program));
    }
    const std::vector<const cli::Argument*> files(paths.begin() + 1, paths.end());
    Run run(force, files);
    if (!run.readFiles()) {
        complain(shownOut + ": not written: not every input could be read");
        return run.status();
    }
    if (run.disks().empty()) {
        complain(shownOut + ": not written: no input holds disk A, B or C");
        run.fail(kExitRefused);
        return run.status();
    }
    run.sayFindings();
    for (const Output& output : outputsOf(*paths[0], format, run.disks())) {
        run.write(output, format);
    }
    return run.status();
}

int parseAndMerge(const std::string& program, const std::vector<cli::Argument>& arguments) {
    bool force = false;
    std::vector<const cli::Argument*> paths;
    bool optionsEnded = false;
    for (const cli::Argument& argument : arguments) {
        const std::string& text = argument.text;
        if (cli::isOperand(text, optionsEnded)) {
            paths.push_back(&argument);
        } else if (cli::answered(text, usageLine(program), kHelp, "d88merge")) {
            return kExitSuccess;
        } else if (text == "-f" || text == "--force") {
            force = true;
        } else if (text == "--") {
            optionsEnded = true;
        } else {
            return cli::usageError(kName, "unknown option " + readablePathText(text),
                                   usageLine(program));
        }
    }
    if (paths.size() < 2) {
        return cli::usageError(kName, paths.empty() ? "" : "no FILE to merge", usageLine(program));
    }
    return mergeFiles(force, paths, program);
}

}  // namespace

int runMerge(const std::string& program, const std::vector<cli::Argument>& arguments) {
    // A reader of standard output that has gone away is a failed write:
    // reported, with OUT still written (cli::start).
    cli::start();
    prepareOutputFiles("d88merge");
    // Standard output is one of d88merge's outputs: lines it could not take
    // make the run a failed one.
    return cli::finish(kName.c_str(), parseAndMerge(readablePathText(program), arguments));
}
