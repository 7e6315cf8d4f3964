#pragma once

#include "gallery/medialistmodel.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>

// The gallery grid's rows over the gallery's list model: `columns` tiles to a
// row, in list order, each row as tall as its tallest tile. A tile is as wide
// as its column and as tall as its picture's aspect ratio makes it
// (928/1376 until its thumbnail tells). A list view of these rows builds only
// the rows in view. Changes of the list arrive as changed rows and rows added
// or removed at the end, never as a reset, so the view keeps its place.
class GalleryRowModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(MediaListModel *source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)

public:
    static constexpr double defaultAspectRatio = 928.0 / 1376.0;

    enum Role {
        FirstIndexRole = Qt::UserRole + 1,  // the source row of the row's first tile
        CountRole,                          // tiles in the row
        HeightFactorRole,                   // row height / column width
        ItemsRole,                          // the tiles: a list of maps with the source's roles
    };

    explicit GalleryRowModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    MediaListModel *source() const { return m_source; }
    void setSource(MediaListModel *source);
    int columns() const { return m_columns; }
    void setColumns(int columns);

    // A tile's picture came in: its width over its height.
    Q_INVOKABLE void setAspectRatio(const QString &id, double ratio);
    Q_INVOKABLE double aspectRatio(const QString &id) const;
    // The row holding the source row `index` (for keeping a tile in view).
    Q_INVOKABLE int rowOf(int index) const { return m_columns > 0 ? index / m_columns : 0; }
    // The row holding the item `id`, or -1 (for keeping the view's place).
    Q_INVOKABLE int rowOfItem(const QString &id) const;

signals:
    void sourceChanged();
    void columnsChanged();

private:
    void rowsChangedFrom(int firstSourceRow);
    qsizetype indexOfItem(const QString &id) const;
    double heightFactor(int row) const;
    int rowsFor(int items) const { return m_columns > 0 ? (items + m_columns - 1) / m_columns : 0; }

    QPointer<MediaListModel> m_source;
    int m_columns = 4;
    int m_rows = 0;
    QHash<QString, double> m_ratios;
    // Source rows of the ids asked for since the list last changed (-1: not
    // in it), and the last one found: the ids asked for are the tiles in
    // view and the row on top, which lie together, so a lookup walks out from
    // there. A table of every id would cost far more to make again after each
    // change of a large list (a search typed) than the few lookups that follow.
    mutable QHash<QString, qsizetype> m_found;
    mutable qsizetype m_lastFound = 0;
};
