#include "put/put_command.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "image/d88_image.h"
#include "output/replace_file.h"
#include "platform/file_lock.h"
#include "platform/input_file.h"
#include "platform/windows_api.h"
#include "put/put_plan.h"
#include "words/words_text.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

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

std::FILE* openForReading(const PutArgument& argument) {
#if defined(_WIN32)
    return _wfopen(argument.wide, L"rb");
#else
    return std::fopen(argument.text.c_str(), "rb");
#endif
}

// Reads at most `limit` bytes of a FILE into `file`, and its whole size
// where it can be known. False, with the reason, when it cannot be read.
bool readFile(const PutArgument& argument, std::int32_t limit, PutFile& file, std::string& reason) {
    std::FILE* stream = openForReading(argument);
    if (stream == nullptr) {
        reason = std::strerror(errno);
        return false;
    }
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(stream, std::fclose);
    file.bytes.resize(static_cast<std::size_t>(limit) + 1);
    std::size_t got = 0;
    while (got < file.bytes.size()) {
        const std::size_t piece =
            std::fread(file.bytes.data() + got, 1, file.bytes.size() - got, stream);
        if (piece == 0) {
            break;
        }
        got += piece;
    }
    if (std::ferror(stream) != 0) {
        reason = std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    file.bytes.resize(got);
    file.size = static_cast<std::int64_t>(got);
    if (got > static_cast<std::size_t>(limit)) {
        // Longer than any place it could go to: how much longer is known
        // only of a plain file.
#if defined(_WIN32)
        struct _stat64 status {};
        const bool known = _fstat64(_fileno(stream), &status) == 0 && (status.st_mode & _S_IFREG);
#else
        struct stat status {};
        const bool known = fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
#endif
        file.size =
            known && status.st_size > limit ? static_cast<std::int64_t>(status.st_size) : -1;
    }
    return true;
}

// Which file a path leads to, links followed.
FileIdentity identityOf(const PutArgument& path) {
#if defined(_WIN32)
    return identityOfNameWide(path.wide, true);
#else
    return identityOfName(path.text.c_str(), true);
#endif
}

// The name the safe replacement takes: the system's bytes on POSIX, UTF-8
// on Windows.
const char* replacementName(const PutArgument& path) { return path.text.c_str(); }

// IMAGE locked for the whole read, plan and write (file_lock.h), and how it
// stands now, by the argument's own path.
int lockImage(const PutArgument& path, FileLock& lock) {
#if defined(_WIN32)
    return lockFileWide(path.wide, lock);
#else
    return lockFile(path.text.c_str(), lock);
#endif
}

FileStamp stampOf(const PutArgument& path) {
#if defined(_WIN32)
    return stampOfNameWide(path.wide);
#else
    return stampOfName(path.text.c_str());
#endif
}

// Releases the lock on IMAGE as the function that took it returns.
struct ImageLock {
    FileLock lock;
    ~ImageLock() { unlockFile(lock); }
};

int put(const Options& options) {
    const PutArgument& imagePath = *options.paths[0];
    const PutArgument& outPath = *options.paths[1];
    // On the heap: the reader's block buffer is large for a stack.
    const std::unique_ptr<D88Image> image = std::make_unique<D88Image>();
    // Another d88put that puts into the same IMAGE waits here until this one
    // is done, and then reads what this one wrote. A failure to lock is the
    // open's to tell.
    ImageLock held;
    static_cast<void>(lockImage(imagePath, held.lock));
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
        cli::complain(kName, refusalText(refusal));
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
    // OUT that is IMAGE (by any name or hard link) is replaced only once
    // the new file is whole; any other OUT that exists is kept unless -f.
    // One of the FILEs, or anything but a file, is never replaced.
    const bool outIsImage = cli::namesOpenFile(*image, outPath);
    // Told at once, with the refusals; the replacement checks it again. An
    // OUT kept is an output not written, as for every program of the family.
    const std::string outExists = shownOut + " exists (-f replaces it)";
    bool outKept = false;
    const FileIdentity outIdentity = filesRead.empty() ? FileIdentity{} : identityOf(outPath);
    bool outIsFile = false;
    for (const PutArgument* file : filesRead) {
        outIsFile = outIsFile || sameFile(outIdentity, identityOf(*file));
    }
    if (outIsFile) {
        cli::complain(kName, shownOut + " is a FILE to put, never replaced (not even with -f)");
        outKept = true;
    } else {
        // IMAGE itself too: a disk's device (d88put /dev/sdb /dev/sdb ...)
        // would lose its node to a file, and the disk would stay as it was.
        const NameStanding standing = standingOfName(replacementName(outPath));
        if (standing == NameStanding::other) {
            cli::complain(kName, "cannot write " + shownOut +
                                     ": it is neither a plain file nor a link to one (d88put "
                                     "replaces only those)");
            outKept = true;
        } else if (standing == NameStanding::stream) {
            cli::complain(kName, "cannot write " + shownOut +
                                     ": it is a link to a standard stream's file (d88put writes "
                                     "OUT only as a file of its own)");
            outKept = true;
        } else if (standing == NameStanding::file && !outIsImage && !options.force) {
            cli::complain(kName, outExists);
            outKept = true;
        }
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
    const bool replaces = outIsImage || options.force;
    ReplacementFile out;
    // OUT not written: a name that something took meanwhile (without -f),
    // or what the system said.
    const auto notWritten = [&]() {
        if (!replaces && out.failure() == EEXIST) {
            cli::complain(kName, outExists);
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
    // The copy reads IMAGE through the file held, where that is the file
    // the reader has open: one read of each byte, past the reader's block.
    const FileLock& lock = held.lock;
    const bool direct = lock.file.descriptor >= 0 && cli::namesOpenFile(*image, imagePath) &&
                        sameFile(stampOf(imagePath).identity, lock.stamp.identity);
    const PutCopyResult copy = writePut(
        *image, plan,
        [&out](const std::uint8_t* data, std::size_t size) {
            return out.write(data, size, nullptr, 0);
        },
        direct ? PutSource([&lock](std::int64_t offset, std::uint8_t* dest, std::size_t count) {
            int error = 0;
            return readInputAt(lock.file, offset, dest, count, error);
        })
               : PutSource());
    if (copy.outcome == PutCopy::shrank) {
        out.abandon();
        cli::complain(kName, "cannot read " + readablePathText(imagePath.text) +
                                 ": it grew shorter while it was read");
        return kExitRefused;
    }
    if (copy.outcome == PutCopy::readsBackOtherwise) {
        out.abandon();
        PutRefusal finding = copy.finding;
        finding.path = shownOut;
        cli::complain(kName, refusalText(finding));
        cli::complain(kName, "nothing written");
        return kExitWriteFailed;
    }
    // Another program that takes no lock may have written IMAGE meanwhile:
    // the new file would lose what it wrote.
    if (lock.stamp.regular && !sameStamp(stampOf(imagePath), lock.stamp)) {
        out.abandon();
        cli::complain(
            kName, readablePathText(imagePath.text) + " changed while d88put ran; nothing written");
        return kExitWriteFailed;
    }
    // The new file replaces the old one only with the old one closed: on
    // Windows a file still open cannot be replaced (nor is the lock, there,
    // held past this point; on POSIX it is held until the name has the new
    // file, so that the next d88put reads that one).
    static_cast<void>(image->open(nullptr));
#if defined(_WIN32)
    unlockFile(held.lock);
#endif
    if (!out.commit(reason, sizeof reason) || copy.outcome != PutCopy::written) {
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
