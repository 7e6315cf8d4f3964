#include "app/sidebarmodel.h"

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
    rebuild();
    emit recentTagsChanged();
}

void SidebarModel::rebuild()
{
    using Kind = ViewType::Kind;
    const QString library = QStringLiteral("Library");
    QList<Entry> entries{
        {QStringLiteral("Home"), QStringLiteral("house"), library, {Kind::Home, {}}},
        {QStringLiteral("Videos"), QStringLiteral("play.rectangle"), library, {Kind::Videos, {}}},
        {QStringLiteral("Images"), QStringLiteral("photo"), library, {Kind::Images, {}}},
        {QStringLiteral("Tags"), QStringLiteral("tag"), library, {Kind::Tags, {}}},
        {QStringLiteral("Hidden"), QStringLiteral("eye.slash"), library, {Kind::Hidden, {}}},
        {QStringLiteral("Untagged"), QStringLiteral("tag.slash"), library, {Kind::Untagged, {}}},
        // A section without a header of its own.
        {QStringLiteral("Import from Grok"), QStringLiteral("arrow.down.circle"), QString(), {Kind::GrokImport, {}}},
    };
    if (m_recentTags)
        for (const QString &tag : m_recentTags->tags())
            entries.append({tag, QStringLiteral("tag"), QStringLiteral("Recent Tags"), ViewType::tag(tag)});
    if (entries.size() == m_entries.size()
        && std::equal(entries.cbegin(), entries.cend(), m_entries.cbegin(),
                      [](const Entry &a, const Entry &b) { return a.label == b.label && a.view == b.view; }))
        return;
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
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

void SidebarModel::setCurrentRow(int row)
{
    if (!m_gallery || row < 0 || row >= m_entries.size())
        return;
    m_gallery->setCurrentView(m_entries[row].view);
}
