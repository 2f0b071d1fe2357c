// d88info --check: not a report but a verdict for scripts. It writes a line
// for each file of a disk of the set (A, B, C) that d88cut does not get
// whole (every byte read, no sector marked), in the words of the text
// report's table:
//   set.d88: image 2, disk B: TEMBRA2: 7680 bytes; 4608 of 12288 bytes are zeros: ...
// and one for a raw 2D dump cut short in which no disk of the set is
// recognised at all (its files cannot even be named); nothing for a file
// that is whole. The examination is the text report's, without its
// listings and checksums, so it costs what the text costs.
#pragma once

#include "info/output.h"

class CheckReportWriter : public ReportWriter {
public:
    // With `quiet`, the sink is given nothing: only the verdict is kept.
    CheckReportWriter(ReportSink sink, bool quiet);
    void beginFile(const FileHead& file) override;
    void image(const FileHead& file, const ImageReport& image) override;
    void endFile(const FileHead& file) override;
    void end(const SetSummary& set) override;

    // Every file examined so far is whole.
    bool allWhole() const { return allWhole_; }

private:
    void notWhole(const std::string& line);

    ReportSink sink_;
    bool quiet_;
    bool allWhole_ = true;
    int recognised_ = 0;  // images of the file being examined that are disks of the set
};
