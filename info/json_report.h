// d88info's report for programs: one JSON document, described field by
// field in d88info.schema.json (its "schema_version" is kJsonSchemaVersion):
//   {"schema_version": 5, "files": [FILE, ...], "set": SET}
// Codes (kinds, reasons, oddities, states, flags) are snake_case and
// stable; the texts beside them are for people and may change. Laid out
// with two blanks an indent level, every member on a line of its own.
#pragma once

#include <string>
#include <vector>

#include "info/json_text.h"
#include "info/output.h"
#include "info/report.h"
#include "info/set_summary.h"

constexpr int kJsonSchemaVersion = 6;

// Writes the document as the report comes: the document's start with the
// first file, each file's head, each image with its tracks, and the set
// summary at the end, handed to the sink a part (an image, a piece of
// 64 KiB or so) at a time.
class JsonReportWriter : public ReportWriter {
public:
    JsonReportWriter(const ReportOptions& options, ReportSink sink);
    void beginFile(const FileHead& file) override;
    void image(const FileHead& file, const ImageReport& image) override;
    void endFile(const FileHead& file) override;
    void end(const SetSummary& set) override;

private:
    void flush();

    ReportOptions options_;
    ReportSink sink_;
    std::string text_;  // written, not yet handed to the sink
    JsonText json_{text_};
    int files_ = 0;
};

// The whole document for these files, with their set summary.
std::string formatJson(const std::vector<FileReport>& files, const ReportOptions& options);
