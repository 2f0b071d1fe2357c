#include "merge/merge_command.h"

#include <cerrno>
#include <cstdint>
#include <memory>

#include "cli/cli.h"
#include "image/d88_image.h"
#include "image/raw_2d.h"
#include "merge/merge_plan.h"
#include "merge/merge_words.h"
#include "output/output_policy.h"
#include "output/replace_file.h"
#include "platform/input_file.h"
#include "words/words_text.h"

namespace {

using cli::kExitRefused;
using cli::kExitSuccess;
using cli::kExitWriteFailed;

const cli::Program kProgram = {
    "d88merge",
    "OUT FILE...",
    "Merges copies of one disk into one sound disk.\n"
    "\n"
    "Reads every FILE (D88 files and raw 2D dumps alike, known by their bytes, the\n"
    "name a hint, or as --format says) and takes each image that d88cut recognises\n"
    "as disk A, B or C as a copy of that disk. For each sector it takes the bytes\n"
    "of the copies that read it whole (status 0x00, no deleted mark, all 256\n"
    "bytes); where they disagree, the bytes more than half of them give (the\n"
    "others are named), else the first copy's (a conflict); where no copy reads it\n"
    "whole, the best copy's record as that copy has it (a dump cut short holds\n"
    "its sectors up to its end). OUT holds one image for each disk found, in the\n"
    "order A, B, C (.d88), or the dump of each disk (.2d; NAME-A.2d, NAME-B.2d,\n"
    "NAME-C.2d for several); a line for each disk says which of its files are\n"
    "whole and why the others are not.\n",
    "a path",
    "Exit status: 0 when every image was merged and every file of every disk is\n"
    "whole, 1 for a usage error, a FILE that cannot be read, an image not merged, a\n"
    "conflict or a file still not whole, 2 when OUT or standard output cannot be\n"
    "written (an existing OUT without -f included).\n",
};

void complain(const std::string& text) { cli::complain(text); }

enum class Format { d88, raw2d };

// The file a path leads to, links followed.
FileIdentity identityOf(const std::string& path) { return identityOfName(path.c_str(), true); }

// One file to write: its name (the argument it is, if it is one), and the
// merged disks it holds.
struct Output {
    std::string name;
    std::vector<const merge::MergedDisk*> disks;
};

// The files OUT names: OUT itself for a D88 file, or for a dump of one
// disk; for dumps of several, one for each, "-A", "-B" or "-C" before the
// ending.
std::vector<Output> outputsOf(const std::string& out, Format format,
                              const std::vector<merge::MergedDisk>& disks) {
    std::vector<Output> outputs;
    if (format == Format::d88 || disks.size() == 1) {
        outputs.push_back({out, {}});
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
        outputs.push_back({stem + "-" + letter + ending, {&disk}});
    }
    return outputs;
}

class Run {
public:
    Run(bool force, D88Image::Format format, const std::vector<std::string>& files)
        : force_(force), format_(format), files_(files) {
        for (const std::string& file : files) {
            names_.push_back(readablePathText(file));
            inputs_.push_back(identityOf(file));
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
            if (!reader->open(files_[k].c_str(), &why, format_)) {
                cli::cannotOpen(files_[k], openFailureText(why));
                fail(kExitRefused);
                allRead = false;
                continue;
            }
            cli::sayFormatTaken(files_[k], *reader);
            // A file longer than a dump, read as one as --format says: its
            // bytes past the dump would be left out unsaid.
            if (reader->dumpExtent().unreadBytes > 0) {
                complain(names_[k] +
                         ": not merged: it holds more than the 327680 bytes of a raw 2D dump");
                fail(kExitRefused);
                static_cast<void>(reader->open(nullptr));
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
        const OutputCheck check = checkOutput(output.name.c_str(), outputRun());
        if (check.refusal != OutputRefusal::none) {
            cli::notWritten(output.name, check.refusal);
            fail(kExitWriteFailed);
            return;
        }
        if (format == Format::raw2d && !merge::fitsDump(*output.disks[0])) {
            complain(shown +
                     ": not written: a raw 2D dump cannot keep the sectors of the disk that are "
                     "not whole (a .d88 OUT keeps them as the copies have them)");
            fail(kExitWriteFailed);
            return;
        }
        char reason[256] = "";
        ReplacementFile file;
        const bool begun = check.replaces
                               ? file.begin(output.name.c_str(), reason, sizeof reason)
                               : file.beginNew(output.name.c_str(), reason, sizeof reason);
        const merge::MergeSink sink = [&file](const std::uint8_t* data, std::size_t size) {
            return file.write(data, size, nullptr, 0);
        };
        const bool copied =
            begun && (format == Format::d88 ? merge::writeD88(output.disks, sink)
                                            : merge::writeDump(*output.disks[0], sink));
        if (!begun || !file.commit(reason, sizeof reason) || !copied) {
            if (!check.replaces && file.failure() == EEXIST) {
                // Something took the name while OUT was written.
                const OutputRefusal now = checkOutput(output.name.c_str(), outputRun()).refusal;
                cli::notWritten(output.name,
                                now != OutputRefusal::none ? now : OutputRefusal::exists);
            } else {
                cli::cannotWrite(output.name, reason);
            }
            fail(kExitWriteFailed);
            return;
        }
        written_.push_back(identityOf(output.name));
        for (std::size_t i = 0; i < output.disks.size(); ++i) {
            const std::string into =
                output.disks.size() == 1 ? shown : shown + " image " + std::to_string(i + 1);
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

    // The run as the output policy sees it: its inputs, the outputs it has
    // written, and -f.
    OutputRun outputRun() const {
        OutputRun run;
        run.inputs = inputs_.data();
        run.inputCount = inputs_.size();
        run.written = written_.data();
        run.writtenCount = written_.size();
        run.force = force_;
        return run;
    }

    bool force_;
    D88Image::Format format_;
    const std::vector<std::string>& files_;
    merge::FileNames names_;
    std::vector<FileIdentity> inputs_;   // of every FILE, as the run began
    std::vector<FileIdentity> written_;  // of every output written
    merge::MergePlan plan_;
    int status_ = kExitSuccess;
};

int mergeFiles(bool force, D88Image::Format readAs, const std::vector<std::string>& paths,
               const cli::Shell& shell) {
    const std::string& out = paths[0];
    const std::string shownOut = readablePathText(out);
    Format format = Format::d88;
    if (raw2d::hasRawName(out.c_str())) {
        format = Format::raw2d;
    } else if (!cli::hasD88Ending(out)) {
        return shell.usageError(shownOut + ": the output's name must end in .d88 or .2d");
    }
    const std::vector<std::string> files(paths.begin() + 1, paths.end());
    Run run(force, readAs, files);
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
    for (const Output& output : outputsOf(out, format, run.disks())) {
        run.write(output, format);
    }
    return run.status();
}

}  // namespace

int runD88merge(const cli::CommandLine& line) {
    // A reader of standard output that has gone away is a failed write:
    // reported, with OUT still written (cli::start).
    cli::Shell shell(kProgram, line);
    bool force = false;
    bool formatGiven = false;
    std::string formatText;
    std::vector<std::string> paths;
    int status = kExitSuccess;
    if (!shell.parse(
            {cli::flag('f', "force", &force, "replace an existing OUT (never one of the FILEs)"),
             cli::formatOption(&formatGiven, &formatText)},
            paths, status)) {
        return shell.finish(status);
    }
    D88Image::Format readAs = D88Image::Format::byContent;
    if (!cli::readerFormat(formatGiven, formatText, readAs)) {
        return shell.finish(shell.usageError(cli::formatError(formatText)));
    }
    if (paths.size() < 2) {
        return shell.finish(shell.usageError(paths.empty() ? "" : "no FILE to merge"));
    }
    // Standard output is one of d88merge's outputs: lines it could not take
    // make the run a failed one.
    return shell.finish(mergeFiles(force, readAs, paths, shell));
}
