#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

// Which part of the library the gallery shows; the `tag` view carries the
// tag's name.
struct ViewType
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString tagName MEMBER tagName)
public:
    enum class Kind { home, videos, images, tags, hidden, untagged, grokImport, tag };
    Q_ENUM(Kind)

    Kind kind = Kind::home;
    QString tagName;  // for `tag` only

    static ViewType tag(QString name) { return {Kind::tag, std::move(name)}; }
    bool operator==(const ViewType &other) const
    {
        return kind == other.kind && (kind != Kind::tag || tagName == other.tagName);
    }
};

inline size_t qHash(const ViewType &view, size_t seed = 0) noexcept
{
    return view.kind == ViewType::Kind::tag ? qHashMulti(seed, int(view.kind), view.tagName)
                                            : qHashMulti(seed, int(view.kind));
}

// How the gallery orders what it shows.
struct GallerySort
{
    Q_GADGET
public:
    enum class Field { date, name };
    Q_ENUM(Field)
    enum class Direction { asc, desc };
    Q_ENUM(Direction)
};
using SortField = GallerySort::Field;
using SortDirection = GallerySort::Direction;
