// d88merge's command line: `d88merge [-f] [--format d88|2d] OUT FILE...`
// reads every FILE (D88 files and raw 2D dumps alike, each as the reader
// takes it: by its bytes, the name a hint, or as --format says for every
// FILE; a line says so where that is not the name's format, and a file
// longer than a dump read as one is not merged), merges the copies of each
// disk of the set among their images (merge_plan.h) and writes OUT by the
// family's safe replacement, or says why not.
//
// OUT's ending names its format: .d88 holds one image for each disk found,
// in the order A, B, C; .2d (any case) a raw dump of the one disk found, or
// with several NAME-A.2d, NAME-B.2d and NAME-C.2d beside it, the ending's
// case kept. A dump is written only of a disk whose every sector is whole
// (a dump keeps no mark and no missing sector). OUT is never one of the
// FILEs, by any name or link; an existing OUT is kept without -f.
//
// Standard output: a line for each disk written. Standard error: every
// refusal and failure, the copies outvoted, the conflicts, the sectors not
// whole, the images not merged ("d88merge: ..."). Exit status, the highest
// met (cli.h): 0 when every image of every FILE was merged, no copies
// conflict and every file of every disk is whole; 1 for a usage error, a
// FILE that cannot be read (nothing is then written), an image not merged,
// a conflict or a file that is still not whole; 2 when OUT, or one of the
// dumps it names, or standard output was not written.
#pragma once

#include "cli/run.h"

// Runs d88merge (cli/run.h): its start, its run and its end.
int runD88merge(const cli::CommandLine& line);
