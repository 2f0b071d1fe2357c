#include "put/put_command.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "image/d88_image.h"
#include "output/output_policy.h"
#include "output/replace_file.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "put/put_plan.h"
#include "words/words_text.h"

namespace {

using cli::kExitRefused;
using cli::kExitSuccess;
using cli::kExitWriteFailed;
using cli::writeOut;

// Messages begin with the program's own name, whatever it was invoked as;
// the usage line shows the latter.
const std::string kName = "d88put";

const char kHelp[] =
    "Puts edited files back into a D88 disk-image file, where d88cut took them from.\n"
    "\n"
    "Writes OUT: a copy of IMAGE (a D88 file, or a raw 2D dump) in which each FILE\n"
    "goes back into the sectors d88cut reads it from, in every image of IMAGE that\n"
    "is its disk. A FILE is known by its name, the name d88cut gave it (PROG,\n"
    "TEMBRA2, KALOVEN15, ...), and must be as long as that file. Nothing else in\n"
    "OUT differs from IMAGE. When a FILE cannot go back exactly, nothing is written.\n"
    "OUT may be IMAGE itself; it is replaced only once the whole new file is written.\n"
    "\n"
    "  -f, --force  replace an existing OUT (IMAGE itself needs no -f)\n"
    "  --pad        take a shorter FILE and fill the rest of its place with zeros\n"
    "  --dry-run    say what would be put where, and write nothing\n"
    "  -h, --help   show this text\n"
    "  --version    show the version\n"
    "  --           end of the options: every later argument is a path\n"
    "\n"
    "Exit status: 0 when every FILE was put, 1 for a usage error, an IMAGE or FILE\n"
    "that cannot be read, or a FILE refused (nothing is then written), 2 when OUT\n"
    "or standard output cannot be written (an existing OUT without -f included).\n";

struct Options {
    bool force = false;
    bool pad = false;
    bool dryRun = false;
    std::vector<const PutArgument*> paths;
};

std::string usageLine(const std::string& program) {
    return "Usage: " + program + " [-f] [--pad] [--dry-run] IMAGE OUT FILE...\n";
}

// Reads at most `limit` + 1 bytes of a FILE into `file` (one more than any
// place it could go to takes), and its whole size where it can be known.
// False, with the reason, when it cannot be read.
bool readFile(const PutArgument& argument, std::int32_t limit, PutFile& file, std::string& reason) {
    file.bytes.resize(static_cast<std::size_t>(limit) + 1);
    const WholeFile whole =
        readWholeFile(argument.text.c_str(), file.bytes.data(), file.bytes.size());
    if (whole.openError != 0 || whole.readError != 0) {
        reason = std::strerror(whole.openError != 0 ? whole.openError : whole.readError);
        return false;
    }
    file.bytes.resize(whole.bytes);
    file.size = static_cast<std::int64_t>(whole.bytes);
    if (whole.bytes > static_cast<std::size_t>(limit)) {
        // Longer than any place it could go to: how much longer is known
        // only of a plain file.
        file.size = whole.size > limit ? whole.size : -1;
    }
    return true;
}

// Which file a path leads to, links followed.
FileIdentity identityOf(const PutArgument& path) { return identityOfName(path.text.c_str(), true); }

// The name the safe replacement takes: the system's bytes on POSIX, UTF-8
// on Windows.
const char* replacementName(const PutArgument& path) { return path.text.c_str(); }

int put(const Options& options) {
    const PutArgument& imagePath = *options.paths[0];
    const PutArgument& outPath = *options.paths[1];
    // On the heap: the reader's block buffer is large for a stack.
    const std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
    OpenFailure why;
    if (!cli::openImage(*image, imagePath, &why)) {
        cli::complain(
            kName, "cannot open " + readablePathText(imagePath.text) + ": " + openFailureText(why));
        return kExitRefused;
    }

    bool refused = false;
    std::vector<PutFile> files;
    // Of every FILE read: none of them is ever OUT.
    std::vector<const PutArgument*> filesRead;
    for (std::size_t k = 2; k < options.paths.size(); ++k) {
        const PutArgument& path = *options.paths[k];
        PutFile file;
        file.shownPath = readablePathText(path.text);
        file.name = cli::baseName(path.text);  // the name d88cut gave the file
        DiskKind kind = DiskKind::unrecognised;
        const LayoutEntry* entry = entryNamed(file.name.c_str(), &kind);
        std::string reason;
        // A name that is no file of the set is refused by the plan, unread.
        if (entry != nullptr && !readFile(path, entry->size, file, reason)) {
            cli::complain(kName, "cannot read " + file.shownPath + ": " + reason);
            refused = true;
            continue;
        }
        if (entry != nullptr) {
            filesRead.push_back(&path);
        }
        files.push_back(std::move(file));
    }

    PutOptions putOptions;
    putOptions.pad = options.pad;
    const PutPlan plan = planPut(*image, std::move(files), putOptions);
    for (const PutRefusal& refusal : plan.refusals) {
        cli::complain(kName, refusal.code == PutRefusalCode::tooSmall
                                 ? refusal.text + " (--pad fills it up with zeros)"
                                 : refusal.text);
        refused = true;
    }
    // A dump's copy is a dump: under a name ending in .d88 every program of
    // the family would read it as a D88 file, and find no disk in it.
    const std::string shownOut = readablePathText(outPath.text);
    if (image->container() == D88Image::Container::raw2d && cli::hasD88Ending(outPath.text)) {
        cli::complain(kName, shownOut +
                                 ": the copy of a raw 2D dump is a dump, not to be named .d88 "
                                 "(d88conv converts it to a D88 file)");
        refused = true;
    }
    // OUT is as the output policy says: IMAGE itself (by its name or a hard
    // link) is replaced, once the new file is whole, without -f; none of the
    // FILEs read ever is, nor anything but a file: a disk's device given as
    // IMAGE and OUT (d88put /dev/sdb /dev/sdb ...) would lose its node to a
    // file, and the disk would stay as it was. Told at once, with the
    // refusals; the replacement checks it again.
    std::vector<FileIdentity> inputs;
    for (const PutArgument* file : filesRead) {
        inputs.push_back(identityOf(*file));
    }
    OutputRun outRun;
    outRun.inputs = inputs.data();
    outRun.inputCount = inputs.size();
    outRun.replaceable = identityOf(imagePath);
    outRun.force = options.force;
    const OutputCheck outCheck = checkOutput(replacementName(outPath), outRun);
    const bool outKept = outCheck.refusal != OutputRefusal::none;
    if (outKept) {
        cli::notWritten(kName, outPath.text, outCheck.refusal);
    }
    if (refused || outKept) {
        cli::complain(kName, "nothing written");
        return outKept ? kExitWriteFailed : kExitRefused;
    }
    if (options.dryRun) {
        for (const PutPlace& place : plan.places) {
            writeOut(placeLine(place, true) + "\n");
        }
        return kExitSuccess;
    }

    char reason[256] = "";
    // Without -f the new file replaces nothing, not even what takes its name
    // while it is written.
    const bool replaces = outCheck.replaces;
    ReplacementFile out;
    // OUT not written: a name that something took meanwhile (without -f),
    // or what the system said.
    const auto notWritten = [&]() {
        if (!replaces && out.failure() == EEXIST) {
            const OutputRefusal now = checkOutput(replacementName(outPath), outRun).refusal;
            cli::notWritten(kName, outPath.text,
                            now != OutputRefusal::none ? now : OutputRefusal::exists);
            cli::complain(kName, "nothing written");
        } else {
            cli::complain(kName, "cannot write " + readablePathText(outPath.text) + ": " + reason);
        }
        return kExitWriteFailed;
    };
    const bool begun = replaces ? out.begin(replacementName(outPath), reason, sizeof reason)
                                : out.beginNew(replacementName(outPath), reason, sizeof reason);
    if (!begun) {
        return notWritten();
    }
    bool shrank = false;
    const bool copied = writePut(
        *image, plan,
        [&out](const std::uint8_t* data, std::size_t size) {
            return out.write(data, size, nullptr, 0);
        },
        &shrank);
    if (shrank) {
        out.abandon();
        cli::complain(kName, "cannot read " + readablePathText(imagePath.text) +
                                 ": it grew shorter while it was read");
        return kExitRefused;
    }
    // The new file replaces the old one only with the old one closed: on
    // Windows a file still open cannot be replaced.
    static_cast<void>(image->open(nullptr));
    if (!out.commit(reason, sizeof reason) || !copied) {
        return notWritten();
    }
    for (const PutPlace& place : plan.places) {
        writeOut(placeLine(place, false) + "\n");
    }
    return kExitSuccess;
}

int parseAndPut(const std::string& program, const std::vector<PutArgument>& arguments) {
    Options options;
    bool optionsEnded = false;
    for (const PutArgument& argument : arguments) {
        const std::string& text = argument.text;
        if (cli::isOperand(text, optionsEnded)) {
            options.paths.push_back(&argument);
        } else if (cli::answered(text, usageLine(program), kHelp, "d88put")) {
            return kExitSuccess;
        } else if (text == "-f" || text == "--force") {
            options.force = true;
        } else if (text == "--pad") {
            options.pad = true;
        } else if (text == "--dry-run") {
            options.dryRun = true;
        } else if (text == "--") {
            optionsEnded = true;
        } else {
            return cli::usageError(kName, "unknown option " + readablePathText(text),
                                   usageLine(program));
        }
    }
    if (options.paths.size() < 3) {
        return cli::usageError(kName, "", usageLine(program));
    }
    return put(options);
}

}  // namespace

int runPut(const std::string& program, const std::vector<PutArgument>& arguments) {
    // A reader of standard output that has gone away is a failed write:
    // reported, with OUT still written (cli::start).
    cli::start();
    prepareOutputFiles("d88put");
    // Standard output is one of d88put's outputs: lines it could not take
    // make the run a failed one.
    return cli::finish(kName.c_str(), parseAndPut(readablePathText(program), arguments));
}
