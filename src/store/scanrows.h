#pragma once

#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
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

// The columns a scan owns (all of a ScannedRow but its name) as one 64-bit
// number: two rows whose columns differ have different digests but for a
// chance of one in 2^64.
quint64 scannedColumnsDigest(const ScannedRow &row);
quint64 scannedColumnsDigest(std::string_view imagePath, std::string_view imageExtension, qint64 imageSize,
                             std::optional<std::string_view> videoPath, bool hasVideo, std::optional<qint64> videoSize);

// The stored media rows as a scan compares them: each row's name and the
// digest of its other columns. A rescan of a large library holds this for
// every row while it lists the folder, so the names share one buffer.
struct StoredScanRows
{
    std::string names;  // every row's file name, one after another
    struct Row
    {
        size_t nameEnd = 0;  // where the name ends in `names`; it begins where the row before ends
        quint64 digest = 0;
    };
    std::vector<Row> rows;

    void append(std::string_view name, quint64 digest)
    {
        names += name;
        rows.push_back({names.size(), digest});
    }
    std::string_view name(size_t row) const
    {
        const size_t begin = row == 0 ? 0 : rows[row - 1].nameEnd;
        return std::string_view(names).substr(begin, rows[row].nameEnd - begin);
    }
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
