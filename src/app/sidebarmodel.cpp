/*
 * Builds a flat list of sidebar rows from the fixed library views and the recent tags, and ties
 * the selected row to the gallery's view. A rebuild makes the whole list afresh and resets the
 * model only when it differs from the held one. The selection is not stored but looked up from the
 * gallery's current view on each read, so a change of gallery, view or rows has to be announced
 * with currentRowChanged.
 */
#include "app/sidebarmodel.h"

#include "app/screentext.h"

#include "gallery/libraryviewmodel.h"
#include "gallery/tagsviewmodel.h"

SidebarModel::SidebarModel(QObject *parent)
    : QAbstractListModel(parent)
{
    rebuild();
}

void SidebarModel::setGallery(LibraryViewModel *gallery)
{
    if (m_gallery == gallery)
        return;
    // Without this the previous gallery's view changes would still be announced as changes of this
    // model's row.
    if (m_gallery)
        disconnect(m_gallery, nullptr, this, nullptr);
    m_gallery = gallery;
    if (m_gallery)
        connect(m_gallery, &LibraryViewModel::currentViewChanged, this, &SidebarModel::currentRowChanged);
    emit galleryChanged();
    emit currentRowChanged();
}

void SidebarModel::setRecentTags(RecentTags *tags)
{
    if (m_recentTags == tags)
        return;
    if (m_recentTags)
        disconnect(m_recentTags, nullptr, this, nullptr);
    m_recentTags = tags;
    if (m_recentTags)
        connect(m_recentTags, &RecentTags::tagsChanged, this, &SidebarModel::rebuild);
    // Runs for a null source as well, which takes the old tags' rows out.
    rebuild();
    emit recentTagsChanged();
}

void SidebarModel::rebuild()
{
    using Kind = ViewType::Kind;
    const QString library = QStringLiteral("Library");
    // Labels are the views' titles, as the gallery's placeholder names them too.
    const auto entry = [](Kind kind, const char *symbol, const QString &section) {
        return Entry{ScreenText::viewTitle(kind, {}), QLatin1String(symbol), section, {kind, {}}};
    };
    QList<Entry> entries{
        entry(Kind::Home, "house", library),
        entry(Kind::Videos, "play.rectangle", library),
        entry(Kind::Images, "photo", library),
        entry(Kind::Tags, "tag", library),
        entry(Kind::Hidden, "eye.slash", library),
        entry(Kind::Untagged, "tag.slash", library),
        // A section without a header of its own.
        entry(Kind::GrokImport, "arrow.down.circle", QString()),
    };
    if (m_recentTags)
        for (const QString &tag : m_recentTags->tags())
            entries.append({tag, QStringLiteral("tag"), QStringLiteral("Recent Tags"), ViewType::tag(tag)});
    // Symbol and section follow from the view, so label and view are enough to compare. Tags a, b
    // turning into b, a keep nine entries, but row 7 differs and the model resets.
    if (entries.size() == m_entries.size()
        && std::equal(entries.cbegin(), entries.cend(), m_entries.cbegin(),
                      [](const Entry &a, const Entry &b) { return a.label == b.label && a.view == b.view; }))
        return;
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    // The same view may now sit elsewhere: a tag moving from row 7 to row 8 changes currentRow
    // without any change in the gallery.
    emit currentRowChanged();
}

int SidebarModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry &entry = m_entries[index.row()];
    switch (role) {
    case LabelRole: return entry.label;
    case SymbolRole: return entry.symbol;
    case SectionRole: return entry.section;
    case KindRole: return QVariant::fromValue(entry.view.kind);
    case TagNameRole: return entry.view.tagName;
    default: return {};
    }
}

QHash<int, QByteArray> SidebarModel::roleNames() const
{
    return {{LabelRole, "label"}, {SymbolRole, "symbol"}, {SectionRole, "section"}, {KindRole, "kind"},
            {TagNameRole, "tagName"}};
}

int SidebarModel::currentRow() const
{
    if (!m_gallery)
        return -1;
    for (qsizetype row = 0; row < m_entries.size(); ++row)
        if (m_entries[row].view == m_gallery->currentView())
            return int(row);
    return -1;
}

// Only asks the gallery for the view; the row is announced when currentViewChanged comes back. A
// row of -1 or past the end is ignored.
void SidebarModel::setCurrentRow(int row)
{
    if (!m_gallery || row < 0 || row >= m_entries.size())
        return;
    m_gallery->setCurrentView(m_entries[row].view);
}
