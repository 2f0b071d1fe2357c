// d88conv's run: its options, each conversion, its messages and its exit
// status.
//
//   d88conv [-f] [--lossy] [--format d88|2d] IN OUT
//                                             IN to the format OUT's ending names
//   d88conv [-f] [--lossy] [--format d88|2d] -o DIR FILE...
//                                             each FILE to the other format in DIR
//   d88conv [-f] [--lossy] [--format d88|2d] --to d88|2d -o DIR FILE...
//                                             each FILE into DIR in that format
//
// A file is in the format the reader takes it for (D88Image::container),
// by its bytes, the name a hint, or as --format says (for every input of
// the run): a raw 2D dump, or a D88 file; where that is not its name's
// format, a line on standard error says so, and the status does not
// change. A dump cut short (short_dump.h) is refused, what it lacks named,
// unless --lossy, which writes the D88 image of what it holds (with --to
// 2d it is copied as it is); a file read as a dump that is longer than
// one, and one named as a dump that is read as D88 for its length alone
// and whose first header does not hold together, are refused. A D88
// file's images are converted one at a time, each to a dump of its own:
// NAME.2d for a file of one image, NAME-1.2d, NAME-2.2d, ... for several.
// An image that does not fit a 2D disk (see to_2d.h) is refused, its
// places named (a run of tracks alike in one line), unless --lossy. With
// --to, a file already in that format is copied byte for byte (a D88 file
// of several images stays one file). An output in DIR is named after its
// input, with the ending of its format in the case of the input's own
// (DISK.2D gives DISK.D88; another ending, or none, stays and gets the
// lower-case one: DISKA.img, a dump by its bytes, gives DISKA.img.d88).
// No output is ever the input, nor any other input of the run, nor an
// output the run has written; an existing one is kept without -f
// (output/output_policy.h); every output is written through the safe
// replacement, so that a failed conversion leaves none behind.
//
// Standard output: one line per conversion or copy. Standard error: every
// refusal and failure ("d88conv: PATH: REASON"), and what a conversion
// lost or dropped. Exit status: 0 when all was written, 1 for a usage
// error or an input refused or unreadable, 2 when an output could not be
// written (the highest met); a batch goes on after a failed file.
#pragma once

#include "cli/run.h"

// Runs d88conv over its command line (cli/run.h) and returns its exit
// status; standard output is closed at its end.
int runD88conv(const cli::CommandLine& line);
