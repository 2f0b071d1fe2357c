#include "conv/conv_command.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "conv/to_2d.h"
#include "image/d88_image.h"
#include "image/raw_2d.h"
#include "output/output_policy.h"
#include "output/replace_file.h"
#include "platform/files.h"
#include "platform/input_file.h"
#include "words/shift_jis_text.h"
#include "words/words_text.h"

namespace {

using cli::kExitRefused;
using cli::kExitSuccess;
using cli::kExitWriteFailed;

const cli::Program kProgram = {
    "d88conv",
    "IN OUT\n-o DIR FILE...",
    "Converts raw 2D dumps (NAME.2d, 327,680 bytes) to D88 files and back.\n"
    "\n"
    "With IN and OUT, converts IN to the format that OUT's ending names (.d88 or\n"
    ".2d, in any case). With -o, converts each FILE to the other format into DIR,\n"
    "named after FILE with the other ending; a D88 file of several images gives\n"
    "NAME-1.2d, NAME-2.2d, ... A D88 image converts only when its tracks 0..79 hold\n"
    "exactly a 2D disk's sectors (C H R N = track/2, track%2, 1..16, 1; 256 bytes\n"
    "each, status 0, no deleted mark) and no later track holds any; otherwise every\n"
    "place that does not fit is named and nothing is written for that image.\n",
    "a file",
    "Exit status: 0 when every conversion was written, 1 for a usage error or an\n"
    "input that was refused or could not be read, 2 when an output could not be\n"
    "written (an existing one without -f, or one that is an input, included).\n",
};

// One image at a time: the dump, the D88 image of a dump, what the image
// examined holds, and the reader; static, as they are large for a stack,
// and the same every run.
std::uint8_t dumpBytes[raw2d::kFileBytes];
std::uint8_t imageBytes[raw2d::kImageBytes];
to2d::Fit fit;
D88Image reader;

// The D88 image of a dump into imageBytes. Its headers are the same for
// every dump: laid out with the first, only the sectors copied after it.
void composeImageOf(const std::uint8_t* dump) {
    static bool headersComposed = false;
    if (!headersComposed) {
        raw2d::composeImage(dump, imageBytes);
        headersComposed = true;
        return;
    }
    for (std::int64_t at = 0; at < raw2d::kFileBytes; at += raw2d::kSectorBytes) {
        std::memcpy(imageBytes + raw2d::imageOffsetOf(at), dump + at,
                    static_cast<std::size_t>(raw2d::kSectorBytes));
    }
}

enum class Format { d88, raw2d };

// The name after the last folder, without its ending when that is .d88 or
// .2d (any case): "a/DISK.D88" gives "DISK", "a/disk.img" "disk.img".
std::string stemOf(const std::string& path) {
    std::string name = cli::baseName(path);
    if (cli::hasD88Ending(name)) {
        name.resize(name.size() - 4);
    } else if (raw2d::hasRawName(name.c_str())) {
        name.resize(name.size() - 3);
    }
    return name;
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

std::string hexByte(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", static_cast<unsigned>(value) & 0xFFu);
    return text;
}

// A disk name as d88info shows it (formatHeaderText).
std::string diskNameText(const char* name) {
    const std::string bytes = name;
    std::string decoded;
    const bool isText = decodeShiftJis(bytes, decoded);
    return wordsText([&](char* text, std::size_t size) {
        return formatHeaderText(bytes.data(), bytes.size(), isText ? decoded.data() : nullptr,
                                decoded.size(), text, size);
    });
}

std::string systemText(int error) { return std::strerror(error); }

struct Options {
    bool force = false;
    bool lossy = false;
    bool batch = false;              // -o given
    std::string dir;                 // its folder
    std::vector<std::string> files;  // the inputs
    std::string out;                 // without -o, OUT
};

class Run {
public:
    explicit Run(const Options& options) : options_(options) {
        for (const std::string& file : options.files) {
            inputs_.push_back(identityOfName(file.c_str(), true));
        }
    }

    int status() const { return status_; }

    void convertFile(std::size_t index, const std::string& out, Format target) {
        const std::string& in = options_.files[index];
        const Format source = raw2d::hasRawName(in.c_str()) ? Format::raw2d : Format::d88;
        // An input that cannot be read is said so before any word on its
        // format: it is read, or opened, first.
        if (source == Format::raw2d ? !readDump(in) : !openD88(in)) {
            fail(kExitRefused);
            return;
        }
        if (source == target) {
            complain(in, source == Format::raw2d ? "not converted: it is a raw 2D dump already"
                                                 : "not converted: it is a D88 file already");
            fail(kExitRefused);
        } else if (source == Format::raw2d) {
            dumpToD88(index, out);
        } else {
            d88ToDumps(index, out);
        }
        (void)reader.open(nullptr);
    }

private:
    void fail(int status) {
        if (status > status_) {
            status_ = status;
        }
    }

    // Reads a dump into dumpBytes, and how many bytes it holds (one more
    // than a dump's where it holds more) into dumpSize_; false, said, when
    // it cannot be opened or read.
    bool readDump(const std::string& in) {
        const WholeFile whole = readWholeFile(in.c_str(), dumpBytes, raw2d::kFileBytes);
        if (whole.openError != 0) {
            cli::cannotOpen(in, systemText(whole.openError));
            return false;
        }
        if (whole.readError != 0) {
            cli::cannotRead(in, systemText(whole.readError));
            return false;
        }
        dumpSize_ = static_cast<std::int64_t>(whole.bytes) + (whole.more ? 1 : 0);
        return true;
    }

    // Opens a D88 file with the reader; false, said, when it cannot be.
    bool openD88(const std::string& in) {
        OpenFailure why;
        if (!reader.open(in.c_str(), &why)) {
            cli::cannotOpen(in, openFailureText(why));
            return false;
        }
        return true;
    }

    void dumpToD88(std::size_t index, const std::string& out) {
        const std::string& in = options_.files[index];
        const std::int64_t size = dumpSize_;
        if (size != raw2d::kFileBytes) {
            complain(in, size > raw2d::kFileBytes
                             ? "not converted: it holds more than the 327680 bytes of a raw 2D dump"
                             : "not converted: it holds " + std::to_string(size) +
                                   " bytes, not the 327680 of a raw 2D dump");
            fail(kExitRefused);
            return;
        }
        composeImageOf(dumpBytes);
        if (writeOutput(index, out, imageBytes, raw2d::kImageBytes)) {
            cli::writeOut(readablePathText(in) + " -> " + readablePathText(out) + "\n");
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
        if (count != D88Image::kMaxImages || !reader.selectImage(count - 1)) {
            return;
        }
        const std::int64_t next = reader.baseOffset() + reader.diskSize();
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
        if (!reader.selectImage(image)) {
            say("not converted: its header can no longer be read");
            fail(kExitRefused);
            return;
        }
        to2d::examineImage(reader, dumpBytes, fit,
                           options_.lossy ? to2d::Examine::lossy : to2d::Examine::toRefuse);
        if (!fit.fits() && !options_.lossy) {
            say("not converted: " + std::to_string(fit.misfitCount) +
                (fit.misfitCount == 1 ? " place does" : " places do") +
                " not fit a 2D disk (--lossy converts it all the same):");
            listMisfits(in, place, "");
            fail(kExitRefused);
            return;
        }
        if (!writeOutput(index, out, dumpBytes, raw2d::kFileBytes)) {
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

    // "d88conv: IN: image N: LEAD..." for every place that does not fit.
    void listMisfits(const std::string& in, const std::string& place, const std::string& lead) {
        for (int i = 0; i < fit.misfitCount; ++i) {
            char text[to2d::kMisfitTextBytes];
            to2d::formatMisfit(fit.misfits[i], text, sizeof text);
            cli::complainAbout(in, place + lead + text);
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
    bool writeOutput(std::size_t index, const std::string& out, const std::uint8_t* data,
                     std::int32_t size) {
        const OutputRun run = outputRun(index);
        const OutputCheck check = checkOutput(out.c_str(), run);
        if (check.refusal != OutputRefusal::none) {
            return refuse(out, check.refusal);
        }
        char reason[256];
        bool taken = false;
        const bool written =
            check.replaces ? writeWholeFile(out.c_str(), data, size, reason, sizeof reason)
                           : writeNewFile(out.c_str(), data, size, reason, sizeof reason, &taken);
        if (taken) {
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
    std::int64_t dumpSize_ = 0;          // of the dump readDump read last
    int status_ = kExitSuccess;
};

// One conversion (IN OUT) or a batch (-o DIR FILE...).
int convert(const Options& options) {
    Run run(options);
    if (!options.batch) {
        run.convertFile(0, options.out,
                        cli::hasD88Ending(options.out) ? Format::d88 : Format::raw2d);
        return run.status();
    }
    // A folder that no output can be made in is said once, not once for
    // each output (an empty DIR is the current folder).
    const int folder = folderError(options.dir.empty() ? "." : options.dir.c_str());
    if (folder != 0) {
        cli::cannotWriteInto(options.dir, std::strerror(folder));
        return kExitWriteFailed;
    }
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        const std::string& in = options.files[i];
        const bool fromDump = raw2d::hasRawName(in.c_str());
        const std::string out = joinPath(options.dir, stemOf(in) + (fromDump ? ".d88" : ".2d"));
        run.convertFile(i, out, fromDump ? Format::d88 : Format::raw2d);
    }
    return run.status();
}

}  // namespace

int runD88conv(const cli::CommandLine& line) {
    // A reader of standard output that has gone away is a failed write:
    // reported, and every file still converted (cli::start).
    cli::Shell shell(kProgram, line);
    Options options;
    int status = kExitSuccess;
    if (!shell.parse({cli::valued('o', nullptr, "DIR", "a folder", &options.batch, &options.dir,
                                  "write the conversions of every FILE into DIR")
                          .shownInForms(),
                      cli::flag('f', "force", &options.force, "replace an output file that exists"),
                      cli::flag('\0', "lossy", &options.lossy,
                                "convert a D88 image that does not fit all the same: each sector\n"
                                "as the reader finds it, zeros for what it finds nowhere, a line\n"
                                "on standard error for each place lost")},
                     options.files, status)) {
        return shell.finish(status);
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
