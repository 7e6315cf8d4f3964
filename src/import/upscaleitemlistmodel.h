#pragma once

#include "import/importtypes.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QAbstractListModel>
#include <QList>

// The upscale sheet's rows for QML: one post each, with its video id and the
// state of its request.
class UpscaleItemListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the import view model")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        VideoIdRole,
        StatusRole,
        HdAvailableRole,
    };
    Q_ENUM(Role)

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<UpscaleItem> &items() const { return m_items; }
    void setItems(const QList<UpscaleItem> &items);
    void setStatus(qsizetype row, UpscaleItemStatus status);
    // Marks the rows of post `id` as having their HD video now.
    void setHdAvailable(const QString &id);

signals:
    void countChanged();

private:
    QList<UpscaleItem> m_items;
};
