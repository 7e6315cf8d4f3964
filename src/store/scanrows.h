#pragma once

#include <QtGlobal>

#include <optional>
#include <string>
#include <vector>

// What a scan compares with the folder, per media row: the row's name and the
// columns a scan owns, as the UTF-8 bytes the database holds. Compact on
// purpose: a scan of a large library holds one per row.
struct ScannedRow
{
    std::string filename;
    std::string imagePath;
    std::string imageExtension;
    std::optional<std::string> videoPath;
    qint64 imageSize = 0;
    std::optional<qint64> videoSize;
    bool hasVideo = false;

    bool operator==(const ScannedRow &) const = default;
};

// A row a scan adds: the folder's columns, a new id and the image's date
// (UTF-8, as stored); it is not hidden.
struct NewScannedRow
{
    ScannedRow row;
    std::string id;
    std::string fileDate;
};

// What a scan changes in the media table, applied in one transaction: rows
// whose image is gone (by name, with their tags), rows whose files changed (the
// scan's columns, by name), and new rows, all stamped `indexedAt`.
struct ScanChanges
{
    std::vector<std::string> removed;
    std::vector<ScannedRow> changed;
    std::vector<NewScannedRow> added;
    std::string indexedAt;
};
