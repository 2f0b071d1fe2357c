// d88info's report as one JSON document, for programs.
#pragma once

#include <string>

#include "report.h"

std::string formatJson(const FileReport& report, bool withSectors);
