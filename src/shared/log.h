#pragma once

#include <QString>

// Writes one line to standard output and flushes it: the program's log.
// Control characters in `line` (a line feed among them) become U+FFFD.
void logLine(const QString &line);
