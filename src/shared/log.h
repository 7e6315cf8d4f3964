#pragma once

#include <QString>

// Writes one line to standard output and flushes it: the program's log.
void logLine(const QString &line);
