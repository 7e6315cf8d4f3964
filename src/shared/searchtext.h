#pragma once

#include <QString>

// Text as a search compares it: case folded, accents dropped, so that "cafe"
// finds "Café" and "CAFÉ". A search matches when the folded query is part of
// the folded text.
QString foldForSearch(const QString &text);
