// d88info's table for people.
#pragma once

#include <string>

#include "report.h"

// The whole report as text, lines ending in "\n"; with withSectors every
// track's sector headers too.
std::string formatText(const FileReport& report, bool withSectors);
