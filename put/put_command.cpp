#include "put/put_command.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "disks/road.h"
#include "image/d88_image.h"
#include "output/output_policy.h"
#include "output/replace_file.h"
#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "put/put_plan.h"
#include "words/words_text.h"

namespace {

using cli::kExitRefused;
using cli::kExitSuccess;
using cli::kExitWriteFailed;

const cli::Program kProgram = {
    "d88put",
    "IMAGE OUT FILE...",
    "Puts edited files back into a D88 disk-image file, where d88cut took them from.\n"
    "\n"
    "Writes OUT: a copy of IMAGE (a D88 file, or a raw 2D dump) in which each FILE\n"
    "goes back into the sectors d88cut reads it from, in every image of IMAGE that\n"
    "is its disk. A FILE is known by its name, the name d88cut gave it (PROG,\n"
    "TEMBRA2, KALOVEN15, ...) in any case, or is given as NAME=PATH\n"
    "(PROG2=edited.bin puts edited.bin as PROG2); an argument whose part before\n"
    "'=' is no such name is a path (./PROG2=x is the file PROG2=x). It must be as\n"
    "long as that file.\n"
    "Nothing else in OUT differs from IMAGE. When a FILE cannot go back exactly,\n"
    "nothing is written. OUT may be IMAGE itself; it is replaced only once the\n"
    "whole new file is written. With --dry-run nothing is written, and what a run\n"
    "would say of OUT is said as a note. IMAGE is a raw 2D dump where its bytes say\n"
    "so (the name a hint) or --format does, and OUT is then a dump too; a line says\n"
    "so where that is not its name's.\n",
    "a path",
    "Exit status: 0 when every FILE was put (or, with --dry-run, would be), 1 for a\n"
    "usage error, an IMAGE or FILE that cannot be read, or a FILE refused (nothing\n"
    "is then written), 2 when OUT or standard output cannot be written (an existing\n"
    "OUT without -f included).\n",
};

struct Options {
    bool force = false;
    bool pad = false;
    bool dryRun = false;
    // --format: whether it was given, its value, and what IMAGE is read as.
    bool formatGiven = false;
    std::string formatText;
    D88Image::Format format = D88Image::Format::byContent;
    std::vector<std::string> paths;  // IMAGE, OUT, FILE...
};

// Releases the lock on IMAGE as the run that took it ends.
struct ImageLock {
    FileLock lock;
    ImageLock() = default;
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;
    ~ImageLock() { unlockFile(lock); }
};

// The paths of a run, and what it read.
struct Run {
    const Options& options;
    const std::string& image;  // IMAGE
    const std::string& out;    // OUT
    std::unique_ptr<D88Image> reader;
    std::vector<PutFile> files;
    std::vector<FileIdentity> inputs;  // of every FILE: none of them is ever OUT
    // IMAGE, locked for the whole read, plan and write (file_lock.h):
    // another d88put that puts into the same IMAGE waits until this one is
    // done, and then reads what this one wrote.
    ImageLock held;
};

// Reads at most `limit` + 1 bytes of a FILE into `file` (one more than any
// place it could go to takes), and its whole size where it can be known.
// False, said, when it cannot be opened or read.
bool readFile(const std::string& path, std::int32_t limit, PutFile& file) {
    file.bytes.resize(static_cast<std::size_t>(limit) + 1);
    const WholeFile whole = readWholeFile(path.c_str(), file.bytes.data(), file.bytes.size());
    if (whole.openError != 0) {
        cli::cannotOpen(path, std::strerror(whole.openError));
        return false;
    }
    if (whole.readError != 0) {
        cli::cannotRead(path, std::strerror(whole.readError));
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

// Opens IMAGE; on the heap, as the reader's block buffer is large for a
// stack. False, said, when it cannot be opened.
bool openImage(Run& run) {
    run.reader = std::make_unique<D88Image>();
    // A failure to lock is the open's to tell.
    static_cast<void>(lockFile(run.image.c_str(), run.held.lock));
    OpenFailure why;
    if (!run.reader->open(run.image.c_str(), &why, run.options.format)) {
        cli::cannotOpen(run.image, openFailureText(why));
        return false;
    }
    cli::sayFormatTaken(run.image, *run.reader);
    return true;
}

// Whether IMAGE holds a D88 image at all, rather than being something else
// given in its place (a file that d88cut cut, say): an image of it is a
// disk of the set, or its first header holds together (a disk size of at
// least a header, and a track table that is not empty and points inside
// the image). A damaged D88 file passes; a file of any other kind fails
// this by its bytes, almost surely.
bool holdsD88Image(D88Image& image) {
    std::uint8_t sector[kSignatureSectorBytes];
    for (const RoadImage& stop : Road(image, sector)) {
        if (stop.recognition.signature != nullptr) {
            return true;
        }
    }
    const ImageHeader first = image.imageHeader(0);
    if (!first.readable || first.diskSize < D88Image::kHeaderBytes) {
        return false;
    }
    bool present = false;
    for (int track = 0; track < D88Image::kTrackSlots; ++track) {
        const std::int32_t offset = first.trackOffset(track);
        if (offset < 0 || offset >= first.diskSize) {
            return false;
        }
        present = present || offset > 0;
    }
    return present;
}

// A FILE as given: NAME=PATH where the part before the first '=' is a name
// of the set in any case (PROG2=edited.bin), else a path, known by its base
// name. An argument whose part before '=' is no such name (./PROG2=x, a=b)
// is a path as it stands, so that a file whose name holds '=' can be given.
struct FileArgument {
    std::string path;
    std::string name;
};

FileArgument fileArgument(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    if (equals != std::string::npos && entryOfName(argument.substr(0, equals)) != nullptr) {
        return {argument.substr(equals + 1), argument.substr(0, equals)};
    }
    return {argument, cli::baseName(argument)};  // the name d88cut gave the file
}

// Reads every FILE that names a file of the set; one that names none is
// only opened (the plan refuses it by its name), so that a FILE that is
// not there is said to be missing before anything is said of its name.
// False when any could not be opened or read (each said).
bool readFiles(Run& run) {
    bool read = true;
    for (std::size_t k = 2; k < run.options.paths.size(); ++k) {
        const FileArgument given = fileArgument(run.options.paths[k]);
        PutFile file;
        file.shownPath = readablePathText(given.path);
        file.name = given.name;
        const LayoutEntry* entry = entryOfName(file.name);
        if (!readFile(given.path, entry != nullptr ? entry->size : 0, file)) {
            read = false;
            continue;
        }
        run.inputs.push_back(identityOfName(given.path.c_str(), true));
        run.files.push_back(std::move(file));
    }
    return read;
}

// Says every refusal of the plan; false when there was one.
bool sayRefusals(const PutPlan& plan) {
    for (const PutRefusal& refusal : plan.refusals) {
        cli::complain(refusalText(refusal));
    }
    return plan.refusals.empty();
}

// A dump's copy is a dump: under a name ending in .d88 every program of
// the family would read it as a D88 file, and find no disk in it.
bool outKeepsTheFormat(const Run& run) {
    return run.reader->container() != D88Image::Container::raw2d || !cli::hasD88Ending(run.out);
}

// Nor is a file longer than a dump put into as one (as --format says): its
// bytes past the dump are no sector's, and a copy of input that cannot seek
// could not keep them. False, said, for such an IMAGE.
bool imageIsWhole(const Run& run) {
    if (run.reader->dumpExtent().unreadBytes > 0) {
        cli::complainAbout(run.image, "it holds more than the 327680 bytes of a raw 2D dump");
        return false;
    }
    return true;
}

const char* const kDumpNamedD88 =
    "the copy of a raw 2D dump is a dump, not to be named .d88 (d88conv converts it to a D88 "
    "file)";

// What the output policy needs to know of the run: IMAGE itself (by its
// name or a hard link) is replaced, once the new file is whole, without
// -f; none of the FILEs read ever is, nor anything but a file: a disk's
// device given as IMAGE and OUT (d88put /dev/sdb /dev/sdb ...) would lose
// its node to a file, and the disk would stay as it was.
OutputRun outputRun(const Run& run) {
    OutputRun out;
    out.inputs = run.inputs.data();
    out.inputCount = run.inputs.size();
    out.replaceable = identityOfName(run.image.c_str(), true);
    out.force = run.options.force;
    return out;
}

// OUT as it is written: the safe replacement's temporary.
struct Output {
    ReplacementFile file;
    char reason[256] = "";
};

// Begins OUT's temporary: without -f (and but for IMAGE itself) one that
// replaces nothing, not even what takes its name while it is written.
bool beginOut(const Run& run, Output& out, const OutputCheck& check) {
    return check.replaces ? out.file.begin(run.out.c_str(), out.reason, sizeof out.reason)
                          : out.file.beginNew(run.out.c_str(), out.reason, sizeof out.reason);
}

// The copy reads IMAGE through the file held, where that is the file the
// reader has open: one read of each byte, past the reader's block. None
// for a pipe's copy, which the lock does not hold.
PutSource directSource(const Run& run) {
    const FileLock& lock = run.held.lock;
    if (lock.file.descriptor < 0 || !run.reader->namesOpenFile(run.image.c_str()) ||
        !sameFile(stampOfName(run.image.c_str()).identity, lock.stamp.identity)) {
        return PutSource();
    }
    return [&lock](std::int64_t offset, std::uint8_t* dest, std::size_t count) {
        int error = 0;
        return readInputAt(lock.file, offset, dest, count, error);
    };
}

PutSink sinkOf(Output& out) {
    return [&out](const std::uint8_t* data, std::size_t size) {
        return out.file.write(data, size, nullptr, 0);
    };
}

// Writes OUT as the plan says, through the safe replacement; `copy` is
// how the copy went where it was made as the plan was (the temporary then
// begun). Says its lines once it is written.
int writeOut(Run& run, const PutPlan& plan, PutCopyResult copy, Output& out,
             const OutputCheck& check) {
    // OUT not written: a name that something took meanwhile (without -f),
    // or what the system said.
    const auto notWritten = [&]() {
        if (!check.replaces && out.file.failure() == EEXIST) {
            const OutputRefusal now = checkOutput(run.out.c_str(), outputRun(run)).refusal;
            cli::notWritten(run.out, now != OutputRefusal::none ? now : OutputRefusal::exists);
            cli::complain("nothing written");
        } else {
            cli::complain("cannot write " + readablePathText(run.out) + ": " + out.reason);
        }
        return kExitWriteFailed;
    };
    if (!out.file.active()) {
        if (!beginOut(run, out, check)) {
            return notWritten();
        }
        copy = writePut(*run.reader, plan, sinkOf(out), directSource(run));
    }
    if (copy.outcome == PutCopy::shrank) {
        out.file.abandon();
        cli::complain("cannot read " + readablePathText(run.image) +
                      ": it grew shorter while it was read");
        return kExitRefused;
    }
    if (copy.outcome == PutCopy::readsBackOtherwise) {
        out.file.abandon();
        PutRefusal finding = copy.finding;
        finding.path = readablePathText(run.out);
        cli::complain(refusalText(finding));
        cli::complain("nothing written");
        return kExitWriteFailed;
    }
    // Another program that takes no lock may have written IMAGE meanwhile:
    // the new file would lose what it wrote.
    const FileLock& lock = run.held.lock;
    if (lock.stamp.regular && !sameStamp(stampOfName(run.image.c_str()), lock.stamp)) {
        out.file.abandon();
        cli::complain(readablePathText(run.image) + " changed while d88put ran; nothing written");
        return kExitWriteFailed;
    }
    // The new file replaces the old one only with the old one closed: on
    // Windows a file still open cannot be replaced (nor is the lock, there,
    // held past this point; on POSIX it is held until the name has the new
    // file, so that the next d88put reads that one).
    static_cast<void>(run.reader->open(nullptr));
#if defined(_WIN32)
    unlockFile(run.held.lock);
#endif
    if (!out.file.commit(out.reason, sizeof out.reason) || copy.outcome != PutCopy::written) {
        return notWritten();
    }
    cli::writeOut(placeLines(plan.places, false));
    return kExitSuccess;
}

// A dry run writes nothing, so nothing about OUT is a refusal: what a run
// would say of it is said as a note. Its status is the plan's.
int dryRun(const Run& run, const PutPlan& plan, bool sound, const OutputCheck& check) {
    if (!outKeepsTheFormat(run)) {
        cli::complainAbout(run.out, std::string("would not be written: ") + kDumpNamedD88);
    }
    if (check.refusal != OutputRefusal::none) {
        cli::complainAbout(run.out, "would not be written: " + cli::refusalText(check.refusal));
    }
    if (!sound) {
        cli::complain("nothing written");
        return kExitRefused;
    }
    cli::writeOut(placeLines(plan.places, true));
    return kExitSuccess;
}

int put(const Options& options) {
    Run run{options, options.paths[0], options.paths[1], nullptr, {}, {}, {}};
    if (!openImage(run)) {
        return kExitRefused;
    }
    bool sound = readFiles(run);
    sound = imageIsWhole(run) && sound;
    // What the output policy says of OUT is known before anything is made,
    // and told, with the refusals, after them; the replacement checks it
    // again.
    const OutputCheck check = checkOutput(run.out.c_str(), outputRun(run));
    Output out;
    PutResult result;
    // An IMAGE that holds no image is said to, in place of what the plan
    // would say of each FILE (no image is its disk): d88put PROG2 OUT
    // NORMAL1, with IMAGE forgotten.
    if (holdsD88Image(*run.reader)) {
        PutOptions putOptions;
        putOptions.pad = options.pad;
        // Where OUT is to be written, the new file goes to its temporary as
        // the plan is made, so that IMAGE is read once; a refusal abandons it.
        PutStream stream;
        const bool writes = !options.dryRun && sound && outKeepsTheFormat(run) &&
                            check.refusal == OutputRefusal::none &&
                            run.reader->container() == D88Image::Container::d88;
        stream.source = writes ? directSource(run) : PutSource();
        if (stream.source && beginOut(run, out, check)) {
            stream.sink = sinkOf(out);
            stream.restart = [&]() {
                out.file.abandon();
                return beginOut(run, out, check);
            };
            result = putInOnePass(*run.reader, std::move(run.files), putOptions, stream);
        } else {
            result.plan = planPut(*run.reader, std::move(run.files), putOptions);
        }
        sound = sayRefusals(result.plan) && sound;
    } else {
        cli::complainAbout(run.image, "it holds no D88 image");
        sound = false;
    }
    if (options.dryRun) {
        return dryRun(run, result.plan, sound, check);
    }
    if (!outKeepsTheFormat(run)) {
        cli::complainAbout(run.out, kDumpNamedD88);
        sound = false;
    }
    if (check.refusal != OutputRefusal::none) {
        cli::notWritten(run.out, check.refusal);
    }
    if (!sound || check.refusal != OutputRefusal::none) {
        out.file.abandon();
        cli::complain("nothing written");
        return check.refusal != OutputRefusal::none ? kExitWriteFailed : kExitRefused;
    }
    return writeOut(run, result.plan, result.copy, out, check);
}

}  // namespace

int runD88put(const cli::CommandLine& line) {
    // A reader of standard output that has gone away is a failed write:
    // reported, with OUT still written (cli::start).
    cli::Shell shell(kProgram, line);
    Options options;
    int status = kExitSuccess;
    if (!shell.parse({cli::flag('f', "force", &options.force,
                                "replace an existing OUT (IMAGE itself needs no -f)"),
                      cli::flag('\0', "pad", &options.pad,
                                "take a shorter FILE and fill the rest of its place with zeros"),
                      cli::flag('\0', "dry-run", &options.dryRun,
                                "say what would be put where, and write nothing"),
                      cli::formatOption(&options.formatGiven, &options.formatText)},
                     options.paths, status)) {
        return shell.finish(status);
    }
    if (!cli::readerFormat(options.formatGiven, options.formatText, options.format)) {
        return shell.finish(shell.usageError(cli::formatError(options.formatText)));
    }
    if (options.paths.size() < 3) {
        return shell.finish(shell.usageError(""));
    }
    // Standard output is one of d88put's outputs: lines it could not take
    // make the run a failed one.
    return shell.finish(put(options));
}
