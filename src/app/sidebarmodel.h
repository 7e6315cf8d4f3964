#pragma once

#include "gallery/viewtype.h"

#include <QtQmlIntegration/qqmlintegration.h>

#include <QAbstractListModel>
#include <QPointer>

class LibraryViewModel;
class RecentTags;

// The sidebar's entries: the six library views, "Import from Grok", then one
// entry per recent tag under "Recent Tags" (the section only while there are
// any). Its current row is the gallery's current view, both ways: choosing a
// row shows that view, and a view chosen elsewhere selects its row.
class SidebarModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(LibraryViewModel *gallery READ gallery WRITE setGallery NOTIFY galleryChanged)
    Q_PROPERTY(RecentTags *recentTags READ recentTags WRITE setRecentTags NOTIFY recentTagsChanged)
    Q_PROPERTY(int currentRow READ currentRow WRITE setCurrentRow NOTIFY currentRowChanged)

public:
    enum Role { LabelRole = Qt::UserRole + 1, SymbolRole, SectionRole, KindRole, TagNameRole };

    struct Entry
    {
        QString label;
        QString symbol;
        QString section;
        ViewType view;
    };

    explicit SidebarModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    LibraryViewModel *gallery() const { return m_gallery; }
    void setGallery(LibraryViewModel *gallery);
    RecentTags *recentTags() const { return m_recentTags; }
    void setRecentTags(RecentTags *tags);
    // The row of the current view; -1 when no row shows it.
    int currentRow() const;
    void setCurrentRow(int row);

    const QList<Entry> &entries() const { return m_entries; }

signals:
    void galleryChanged();
    void recentTagsChanged();
    void currentRowChanged();

private:
    void rebuild();

    QPointer<LibraryViewModel> m_gallery;
    QPointer<RecentTags> m_recentTags;
    QList<Entry> m_entries;
};
