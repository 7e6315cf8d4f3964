#pragma once

#include <QCollator>

// A collator for names shown to the user: the user's locale, or the root
// (language-neutral) order when the locale is C or POSIX. Under the C locale
// Qt compares code points, which puts "Banana" before "apple" and "éclair"
// after "f"; containers and minimal systems often run that way.
QCollator userCollator();
