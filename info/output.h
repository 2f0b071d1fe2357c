// What the writers of d88info's report share: the options a reader of the
// report chooses, and where the text goes. Writers hand their text over in
// pieces (a file's head, an image, a track) as they make it, so that no
// report is ever held whole: with --sectors a file of 64 images may list
// millions of records.
#pragma once

#include <functional>
#include <string>

struct ReportOptions {
    bool sectors = false;  // every track's kept records
    bool sums = false;     // the text's CRC-32 and SHA-1 columns (the JSON always has them)
};

// Receives each piece of text in order; the pieces joined are the report.
using ReportSink = std::function<void(const std::string&)>;
