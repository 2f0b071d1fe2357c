#include "conv/conv_command.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "conv/short_dump.h"
#include "conv/to_2d.h"
#include "image/d88_image.h"
#include "image/raw_2d.h"
#include "output/output_policy.h"
#include "output/replace_file.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "words/read_as.h"
#include "words/shift_jis_text.h"
#include "words/words_text.h"

namespace {

using cli::kExitRefused;
using cli::kExitSuccess;
using cli::kExitWriteFailed;

const cli::Program kProgram = {
    "d88conv",
    "IN OUT\n[--to d88|2d] -o DIR FILE...",
    "Converts raw 2D dumps (327,680 bytes, usually NAME.2d) to D88 files and back.\n"
    "\n"
    "With IN and OUT, converts IN to the format that OUT's ending names (.d88 or\n"
    ".2d, in any case). With -o, converts each FILE to the other format into DIR,\n"
    "named after FILE with the other ending in the case of its own (DISK.2D gives\n"
    "DISK.D88, disk.img disk.img.2d); with --to, puts every FILE into DIR in that\n"
    "format: converted, or copied byte for byte where it is in that format\n"
    "already. A FILE is a raw 2D dump where the reader reads it as one (by its\n"
    "bytes, the name a hint, or as --format says), else a D88 file; a line says\n"
    "so where that is not the format its name suggests. A D88 file of several\n"
    "images gives NAME-1.2d, NAME-2.2d, ... A D88 image converts only when its\n"
    "tracks 0..79 hold exactly a 2D disk's sectors (C H R N = track/2, track%2,\n"
    "1..16, 1; 256 bytes each, status 0, no deleted mark) and no later track\n"
    "holds any, a dump only when it is whole; otherwise every place that does not\n"
    "fit, or that the dump lacks, is named (a run of tracks in one line) and\n"
    "nothing is written for it.\n",
    "a file",
    "Exit status: 0 when every conversion or copy was written, 1 for a usage error\n"
    "or an input that was refused or could not be read, 2 when an output could not\n"
    "be written (an existing one without -f, or one that is an input, included).\n",
};

// One image at a time: the dump, the D88 image of a dump (also the room a
// copy goes through), what the image examined holds, and the reader;
// static, as they are large for a stack, and the same every run.
std::uint8_t dumpBytes[raw2d::kFileBytes];
std::uint8_t imageBytes[raw2d::kImageBytes];
to2d::Fit fit;
D88Image reader;

// What a file holds, judged from its name alone; the contents are checked later, by the conversion
// itself.
enum class Format { d88, raw2d };

// "a D88 file", "a raw 2D dump".
std::string formatWords(Format format) {
    return format == Format::raw2d ? "a raw 2D dump" : "a D88 file";
}

// A file's name after its last folder, split where its ending is .d88 or
// .2d (any case): the stem, and whether the ending is upper case, which an
// output's ending keeps ("DISKB.2D" gives "DISKB.D88"). Any other ending
// stays part of the stem, and the output's ending is then lower case
// ("disk.img" gives "disk.img.2d").
struct NameParts {
    std::string stem;
    bool upper = false;
};

NameParts partsOf(const std::string& path) {
    NameParts parts{cli::baseName(path), false};
    const std::size_t n = parts.stem.size();
    if (cli::hasD88Ending(parts.stem)) {
        parts.upper = parts.stem[n - 3] == 'D';
        parts.stem.resize(n - 4);
    } else if (raw2d::hasRawName(parts.stem.c_str())) {
        parts.upper = parts.stem[n - 1] == 'D';
        parts.stem.resize(n - 3);
    }
    return parts;
}

std::string endingOf(Format format, bool upper) {
    if (format == Format::d88) {
        return upper ? ".D88" : ".d88";
    }
    return upper ? ".2D" : ".2d";
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || cli::isPathSeparator(dir.back())) {
        return dir + name;
    }
    return dir + "/" + name;
}

// "d88conv: PATH: REASON".
void complain(const std::string& path, const std::string& reason) {
    cli::complainAbout(path, reason);
}

// The mask keeps the text at two digits even for a negative value: -1 gives "0xFF".
std::string hexByte(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value) & 0xFFu);
    return text;
}

// A disk name as d88info shows it (formatHeaderText).
std::string diskNameText(const char* name) {
    const std::string bytes = name;
    std::string decoded;
    // When the name does not decode, `decoded` stays empty and the null pointer below tells
    // formatHeaderText that there is no text form, only the raw bytes.
    const bool isText = decodeShiftJis(bytes, decoded);
    return wordsText([&](char* text, std::size_t size) {
        return formatHeaderText(bytes.data(), bytes.size(), isText ? decoded.data() : nullptr,
                                decoded.size(), text, size);
    });
}

// The format --to names: "d88" or "2d", in any case.
bool outFormatName(const std::string& name, Format& format) {
    std::string lower = name;
    for (char& c : lower) {
        c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (lower != "d88" && lower != "2d") {
        return false;
    }
    format = lower == "d88" ? Format::d88 : Format::raw2d;
    return true;
}

struct Options {
    bool force = false;
    bool lossy = false;
    bool batch = false;              // -o given
    std::string dir;                 // its folder
    bool toGiven = false;            // --to given
    std::string to;                  // its format, as given
    Format target = Format::d88;     // with --to: the format of every output
    std::vector<std::string> files;  // the inputs
    std::string out;                 // without -o, OUT
    // --format: whether it was given, its value, and what every input is
    // read as.
    bool formatGiven = false;
    std::string formatText;
    D88Image::Format format = D88Image::Format::byContent;
    std::int64_t copyLimit = BlockInput::kDefaultCopyLimit;
};

// Hands an output's bytes to the replacement being written; false, said,
// when the input could not give them all (the output is then left out).
using OutputBytes = std::function<bool(ReplacementFile& file)>;

// The bytes of a buffer, written whole; a failed write is told by commit.
OutputBytes bytesOf(const std::uint8_t* data, std::int32_t size) {
    return [data, size](ReplacementFile& file) {
        (void)file.write(data, static_cast<std::size_t>(size), nullptr, 0);
        return true;
    };
}

class Run {
public:
    explicit Run(const Options& options) : options_(options) {
        for (const std::string& file : options.files) {
            inputs_.push_back(identityOfName(file.c_str(), true));
        }
        reader.setCopyLimit(options.copyLimit);
    }

    int status() const { return status_; }

    // Input `index` into the format it is to have: OUT's (without -o), the
    // one --to names, or the other one.
    void takeFile(std::size_t index) {
        const std::string& in = options_.files[index];
        // An input that cannot be read is said so before any word on its
        // format: it is opened first, and what the reader takes it for is
        // its format.
        OpenFailure why;
        if (!reader.open(in.c_str(), &why, options_.format)) {
            cli::cannotOpen(in, openFailureText(why));
            fail(kExitRefused);
            return;
        }
        cli::sayFormatTaken(in, reader);
        const Format source =
            reader.container() == D88Image::Container::raw2d ? Format::raw2d : Format::d88;
        const Format target = !options_.batch           ? outFormat(options_.out)
                              : options_.toGiven        ? options_.target
                              : source == Format::raw2d ? Format::d88
                                                        : Format::raw2d;
        const std::string out = outputFor(index, target);
        if (refusedForWhatItHolds(in, source, target)) {
            fail(kExitRefused);
        } else if (source == target && !options_.toGiven) {
            // A file read as D88 for want of a dump's bytes, that holds no
            // image (an empty file, a stray one), is no D88 file either.
            complain(in, source == Format::d88 && reader.imageCount() == 0
                             ? "not converted: it holds no D88 image"
                             : "not converted: it is " + formatWords(source) + " already");
            fail(kExitRefused);
        } else if (source == target) {
            copyFile(index, out, source);
        } else if (source == Format::raw2d) {
            dumpToD88(index, out);
        } else {
            d88ToDumps(index, out);
        }
        (void)reader.open(nullptr);
    }

private:
    static Format outFormat(const std::string& name) {
        return cli::hasD88Ending(name) ? Format::d88 : Format::raw2d;
    }

    // The name of input `index` in `target` format (for a D88 file of
    // several images, the name their numbers go into).
    std::string outputFor(std::size_t index, Format target) const {
        if (!options_.batch) {
            return options_.out;
        }
        const NameParts parts = partsOf(options_.files[index]);
        return joinPath(options_.dir, parts.stem + endingOf(target, parts.upper));
    }

    // The status only rises: after a failed write (2), a refused input (1) leaves it at 2.
    void fail(int status) {
        if (status > status_) {
            status_ = status;
        }
    }

    // True, said, for a file that is neither converted nor copied for what
    // it holds: one longer than a dump read as one (as --format says),
    // whose bytes past the dump's no output would keep; and one named as a
    // dump but read as D88 only for its length, whose first header does
    // not hold together either (most likely it is neither, and that is
    // better said once than as 64 images of nothing).
    bool refusedForWhatItHolds(const std::string& in, Format source, Format target) {
        const std::string verb = source == target ? "not copied: " : "not converted: ";
        if (source == Format::raw2d && reader.dumpExtent().unreadBytes > 0) {
            complain(in, verb + "it holds more than the 327680 bytes of a raw 2D dump");
            return true;
        }
        if (source == Format::d88 &&
            reader.formatReason() == D88Image::FormatReason::longerThanDump &&
            !firstHeaderHoldsTogether()) {
            complain(in, verb +
                             "it holds no D88 image either (its first header does not hold "
                             "together; --format d88 reads it as one all the same)");
            return true;
        }
        return false;
    }

    // The file's first image header holds together: a disk size from a
    // header's 688 bytes to the file's size, every track offset 0 or inside
    // that size.
    bool firstHeaderHoldsTogether() {
        const ImageHeader header = reader.imageHeader(0);
        if (!header.readable || header.diskSize < D88Image::kHeaderBytes ||
            header.diskSize > reader.fileBytes()) {
            return false;
        }
        for (const std::int32_t offset : header.trackOffsets) {
            if (offset != 0 && (offset < D88Image::kHeaderBytes || offset > header.diskSize)) {
                return false;
            }
        }
        return true;
    }

    // The reader's bytes of a dump: its D88 image, as the reader composes it
    // (the D88 file every program reads for it), into imageBytes, and the
    // dump's own bytes from it into dumpBytes; false, said, where the file
    // no longer gives them all.
    bool readDump(const std::string& in) {
        const D88Image::DumpExtent extent = reader.dumpExtent();
        const std::int64_t size = reader.fileSize();
        if (size > raw2d::kImageBytes ||
            reader.readAt(0, imageBytes, static_cast<std::int32_t>(size)) != size) {
            cli::cannotRead(in, "it no longer holds the " + std::to_string(extent.bytes) +
                                    " bytes it held when opened");
            fail(kExitRefused);
            return false;
        }
        for (std::int64_t at = 0; at < extent.bytes; at += raw2d::kSectorBytes) {
            const std::int64_t rest = extent.bytes - at;
            std::memcpy(
                dumpBytes + at, imageBytes + raw2d::imageOffsetOf(at),
                static_cast<std::size_t>(rest < raw2d::kSectorBytes ? rest : raw2d::kSectorBytes));
        }
        return true;
    }

    // A whole dump gives the D88 image the reader composes for it; one cut
    // short is refused, what it lacks named, unless --lossy, which writes
    // the D88 image of what it holds (short_dump.h).
    void dumpToD88(std::size_t index, const std::string& out) {
        const std::string& in = options_.files[index];
        const D88Image::DumpExtent extent = reader.dumpExtent();
        if (extent.missingBytes == 0) {
            if (readDump(in) && writeOutput(index, out, bytesOf(imageBytes, raw2d::kImageBytes))) {
                cli::writeOut(readablePathText(in) + " -> " + readablePathText(out) + "\n");
            }
            return;
        }
        const shortdump::Gap gap = shortdump::gapOf(extent.bytes);
        const int places = gap.places();
        if (!options_.lossy) {
            complain(in, "not converted: " + wordsText([&extent](char* text, std::size_t size) {
                             return formatDumpShortfall(extent.missingBytes, text, size);
                         }) + ", " +
                             std::to_string(places) + (places == 1 ? " place" : " places") +
                             " missing (--lossy converts what it holds):");
            listGap(in, gap, "");
            fail(kExitRefused);
            return;
        }
        if (!readDump(in)) {
            return;
        }
        const std::int32_t size = shortdump::composeHeldImage(dumpBytes, extent.bytes, imageBytes);
        if (writeOutput(index, out, bytesOf(imageBytes, size))) {
            cli::writeOut(readablePathText(in) + " -> " + readablePathText(out) +
                          " (lossy: " + std::to_string(places) +
                          (places == 1 ? " place lost)" : " places lost)") + "\n");
            listGap(in, gap, "lost: ");
        }
    }

    // "d88conv: IN: LEAD..." for each kind of place a short dump lacks.
    void listGap(const std::string& in, const shortdump::Gap& gap, const std::string& lead) {
        char lines[shortdump::kMaxGapLines][shortdump::kGapLineBytes];
        const int count = shortdump::gapLines(gap, lines);
        for (int i = 0; i < count; ++i) {
            cli::complainAbout(in, lead + lines[i]);
        }
    }

    // An input already in the format asked for, copied byte for byte: a
    // dump's own bytes; a D88 file whole, every image of it and every byte
    // between and after them, read through the reader in pieces.
    void copyFile(std::size_t index, const std::string& out, Format format) {
        const std::string& in = options_.files[index];
        OutputBytes bytes;
        // A dump cut short is copied as it is: the copy loses nothing, and
        // reads as the dump did.
        std::string shortfall;
        if (format == Format::raw2d) {
            if (!readDump(in)) {
                return;
            }
            const D88Image::DumpExtent extent = reader.dumpExtent();
            bytes = bytesOf(dumpBytes, static_cast<std::int32_t>(extent.bytes));
            if (extent.missingBytes > 0) {
                shortfall = ", " + std::to_string(extent.missingBytes) +
                            (extent.missingBytes == 1 ? " byte short" : " bytes short");
            }
        } else {
            if (reader.imageCount() == 0) {
                complain(in, "not copied: it holds no D88 image");
                fail(kExitRefused);
                return;
            }
            // A device gives no size to copy up to (and may never end).
            const std::int64_t size = reader.fileSize();
            if (size <= 0) {
                complain(in, "not copied: it has no known size (a device)");
                fail(kExitRefused);
                return;
            }
            bytes = [&in, size](ReplacementFile& file) {
                for (std::int64_t at = 0; at < size;) {
                    const std::int64_t rest = size - at;
                    const std::int32_t piece = rest < raw2d::kImageBytes
                                                   ? static_cast<std::int32_t>(rest)
                                                   : raw2d::kImageBytes;
                    if (reader.readAt(at, imageBytes, piece) != piece) {
                        cli::cannotRead(in, "it no longer holds the " + std::to_string(size) +
                                                " bytes it held when opened");
                        return false;
                    }
                    if (!file.write(imageBytes, static_cast<std::size_t>(piece), nullptr, 0)) {
                        return true;  // commit tells the failed write
                    }
                    at += piece;
                }
                return true;
            };
        }
        if (writeOutput(index, out, bytes)) {
            cli::writeOut(readablePathText(in) + " -> " + readablePathText(out) +
                          " (copied: it is " + formatWords(format) + " already" + shortfall +
                          ")\n");
        }
    }

    void d88ToDumps(std::size_t index, const std::string& out) {
        const std::string& in = options_.files[index];
        const int count = reader.imageCount();
        if (count == 0) {
            complain(in, "not converted: it holds no D88 image");
            fail(kExitRefused);
        }
        // OUT names the dump of a file of one image; with several, each
        // gets its number from 1 before the ending.
        const std::string stem = out.substr(0, out.size() - 3);
        const std::string ending = out.substr(out.size() - 3);
        for (int i = 0; i < count; ++i) {
            const std::string name = count == 1 ? out : stem + "-" + std::to_string(i + 1) + ending;
            convertImage(index, i, count, name);
        }
        sayImagesPastTheLast(in, count);
    }

    // The reader examines a file's first 64 images, as d88cut does. Where
    // the chain of disk sizes goes on to another header past them (where
    // d88info finds one), those images are not converted, and it is said.
    void sayImagesPastTheLast(const std::string& in, int count) {
        if (count != D88Image::kMaxImages) {
            return;
        }
        const ImageHeader last = reader.imageHeader(count - 1);
        if (!last.readable) {
            return;
        }
        const std::int64_t next = last.baseOffset + last.diskSize;
        // A disk size that leads back (0 finds the same header again) leads
        // to an image already converted or refused, not past them.
        for (int i = 0; i < count; ++i) {
            if (reader.imageOffset(i) == next) {
                return;
            }
        }
        if (next >= 0 && next <= 0x7FFFFFFF &&
            next + D88Image::kHeaderBytes <= reader.fileBytes()) {
            complain(in, "not converted: the images past the 64th, from offset " +
                             std::to_string(next) + " (d88cut does not examine them either)");
            fail(kExitRefused);
        }
    }

    void convertImage(std::size_t index, int image, int count, const std::string& out) {
        const std::string& in = options_.files[index];
        // Images are counted from 1 in everything a person reads, as the
        // dumps' names count them.
        const std::string place = "image " + std::to_string(image + 1) + ": ";
        const auto say = [&in, &place](const std::string& text) {
            cli::complainAbout(in, place + text);
        };
        const ImageHeader header = reader.imageHeader(image);
        if (!header.readable) {
            say("not converted: its header can no longer be read");
            fail(kExitRefused);
            return;
        }
        to2d::examineImage(reader, header, dumpBytes, fit,
                           options_.lossy ? to2d::Examine::lossy : to2d::Examine::toRefuse);
        if (!fit.fits() && !options_.lossy) {
            say("not converted: " + std::to_string(fit.misfitCount) +
                (fit.misfitCount == 1 ? " place does" : " places do") +
                " not fit a 2D disk (--lossy converts it all the same):");
            listMisfits(in, place, "");
            fail(kExitRefused);
            return;
        }
        if (!writeOutput(index, out, bytesOf(dumpBytes, raw2d::kFileBytes))) {
            return;
        }
        std::string line = readablePathText(in);
        if (count > 1) {
            line += " image " + std::to_string(image + 1);
        }
        line += " -> " + readablePathText(out);
        if (!fit.fits()) {
            line += " (lossy: " + std::to_string(fit.misfitCount) +
                    (fit.misfitCount == 1 ? " place lost)" : " places lost)");
        }
        cli::writeOut(line + "\n");
        listMisfits(in, place, "lost: ");
        listDropped(in, place);
    }

    // "d88conv: IN: image N: LEAD..." for every place that does not fit, a
    // run of tracks alike in one line.
    void listMisfits(const std::string& in, const std::string& place, const std::string& lead) {
        for (int i = 0; i < fit.misfitCount;) {
            const int run = to2d::misfitRunLength(fit, i);
            char text[to2d::kMisfitTextBytes];
            to2d::formatMisfitRun(fit.misfits + i, run, text, sizeof text);
            cli::complainAbout(in, place + lead + text);
            i += run;
        }
    }

    // "d88conv: IN: image N: dropped: ..." for what a dump does not keep.
    void listDropped(const std::string& in, const std::string& place) {
        const auto say = [&in, &place](const std::string& text) {
            cli::complainAbout(in, place + text);
        };
        const to2d::Dropped& dropped = fit.dropped;
        if (dropped.name[0] != '\0') {
            say("dropped: disk name \"" + diskNameText(dropped.name) + "\"");
        }
        if (dropped.writeProtect != 0) {
            say("dropped: write protect " + hexByte(dropped.writeProtect));
        }
        if (dropped.media != raw2d::kMedia) {
            const Media media = mediaOf(dropped.media);
            say("dropped: media byte " + hexByte(dropped.media) +
                (media == Media::unknown ? "" : std::string(" (") + mediaName(media) + ")") +
                ", not 0x00 (2D)");
        }
        if (dropped.reorderedTracks > 0) {
            say("dropped: the order of the sectors on " + std::to_string(dropped.reorderedTracks) +
                (dropped.reorderedTracks == 1 ? " track" : " tracks") + " (the first: track " +
                std::to_string(dropped.firstReordered) + "); a dump keeps them in order R1..R16");
        }
    }

    // What the output policy needs to know of the run for the output made
    // from input `index`.
    OutputRun outputRun(std::size_t index) const {
        OutputRun run;
        run.inputs = inputs_.data();
        run.inputCount = inputs_.size();
        run.ownInput = index;
        run.written = written_.data();
        run.writtenCount = written_.size();
        run.force = options_.force;
        return run;
    }

    bool refuse(const std::string& out, OutputRefusal refusal) {
        cli::notWritten(out, refusal);
        fail(kExitWriteFailed);
        return false;
    }

    // Writes one output, unless the output policy keeps what has its name:
    // an input of the run, an output the run wrote, anything but a plain
    // file, and without -f any file at all, also one that another program
    // makes while this one is written (the output layer's rename then
    // refuses to replace it, and what took the name is said).
    bool writeOutput(std::size_t index, const std::string& out, const OutputBytes& bytes) {
        const OutputRun run = outputRun(index);
        const OutputCheck check = checkOutput(out.c_str(), run);
        if (check.refusal != OutputRefusal::none) {
            return refuse(out, check.refusal);
        }
        char reason[256];
        ReplacementFile file;
        bool written = check.replaces ? file.begin(out.c_str(), reason, sizeof reason)
                                      : file.beginNew(out.c_str(), reason, sizeof reason);
        if (written) {
            if (!bytes(file)) {
                file.abandon();
                fail(kExitRefused);
                return false;
            }
            written = file.commit(reason, sizeof reason);
        }
        if (!written && !check.replaces && file.failure() == EEXIST) {
            const OutputRefusal now = checkOutput(out.c_str(), run).refusal;
            return refuse(out, now != OutputRefusal::none ? now : OutputRefusal::exists);
        }
        if (!written) {
            cli::cannotWrite(out, reason);
            fail(kExitWriteFailed);
            return false;
        }
        written_.push_back(identityOfName(out.c_str(), true));
        return true;
    }

    const Options& options_;
    std::vector<FileIdentity> inputs_;   // of every FILE, as the run began
    std::vector<FileIdentity> written_;  // of every output written
    int status_ = kExitSuccess;
};

// One conversion (IN OUT) or a batch (-o DIR FILE...).
int convert(const Options& options) {
    Run run(options);
    if (options.batch) {
        // A folder that no output can be made in is said once, not once for
        // each output (an empty DIR is the current folder).
        const int folder = folderError(options.dir.empty() ? "." : options.dir.c_str());
        if (folder != 0) {
            cli::cannotWriteInto(options.dir, std::strerror(folder));
            return kExitWriteFailed;
        }
    }
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        run.takeFile(i);
    }
    return run.status();
}

}  // namespace

int runD88conv(const cli::CommandLine& line) {
    // A reader of standard output that has gone away is a failed write:
    // reported, and every file still converted (cli::start).
    cli::Shell shell(kProgram, line);
    Options options;
    options.copyLimit = line.copyLimit;
    int status = kExitSuccess;
    if (!shell.parse({cli::valued('o', nullptr, "DIR", "a folder", &options.batch, &options.dir,
                                  "write the conversions of every FILE into DIR")
                          .shownInForms(),
                      cli::valued('\0', "to", "d88|2d", "a format (d88 or 2d)", &options.toGiven,
                                  &options.to,
                                  "with -o: every FILE into DIR in this format, converted, or\n"
                                  "copied as it is where it is in this format already")
                          .shownInForms(),
                      cli::flag('f', "force", &options.force, "replace an output file that exists"),
                      cli::flag('\0', "lossy", &options.lossy,
                                "convert all the same what does not convert whole, a line\n"
                                "on standard error for each place lost (a run of tracks in\n"
                                "one): a D88 image that does not fit, each sector as the\n"
                                "reader finds it and zeros for what it finds nowhere; a raw\n"
                                "2D dump cut short, what it holds and no record for the rest"),
                      cli::formatOption(&options.formatGiven, &options.formatText)},
                     options.files, status)) {
        return shell.finish(status);
    }
    if (!cli::readerFormat(options.formatGiven, options.formatText, options.format)) {
        return shell.finish(shell.usageError(cli::formatError(options.formatText)));
    }
    if (options.toGiven) {
        if (outFormatName(options.to, options.target)) {
            if (!options.batch) {
                return shell.finish(shell.usageError(
                    "--to goes with -o DIR (IN OUT takes the format from OUT's ending)"));
            }
        } else {
            return shell.finish(shell.usageError("--to " + readablePathText(options.to) +
                                                 ": the format must be d88 or 2d"));
        }
    }
    if (options.batch ? options.files.empty() : options.files.size() != 2) {
        return shell.finish(shell.usageError(""));
    }
    if (!options.batch) {
        // OUT is no input of the run.
        options.out = options.files.back();
        options.files.pop_back();
        if (!cli::hasD88Ending(options.out) && !raw2d::hasRawName(options.out.c_str())) {
            return shell.finish(shell.usageError(readablePathText(options.out) +
                                                 ": the output's name must end in .d88 or .2d"));
        }
    }
    // Standard output is one of d88conv's outputs: lines it could not take
    // make the run a failed one.
    return shell.finish(convert(options));
}
