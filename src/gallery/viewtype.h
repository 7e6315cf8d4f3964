#pragma once

#include <QtQmlIntegration/qqmlintegration.h>

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

// The gallery's enumerations, reachable from QML as Gallery.Home, Gallery.Date, ...
namespace Gallery {
Q_NAMESPACE
QML_ELEMENT

// Which part of the library the gallery shows.
enum class ViewKind { Home, Videos, Images, Tags, Hidden, Untagged, GrokImport, Tag };
Q_ENUM_NS(ViewKind)

enum class SortField { Date, Name };
Q_ENUM_NS(SortField)

enum class SortDirection { Asc, Desc };
Q_ENUM_NS(SortDirection)
} // namespace Gallery

// A gallery view; the `tag` view carries the tag's name.
struct ViewType
{
    Q_GADGET
    QML_VALUE_TYPE(viewType)
    Q_PROPERTY(Gallery::ViewKind kind MEMBER kind)
    Q_PROPERTY(QString tagName MEMBER tagName)
public:
    using Kind = Gallery::ViewKind;

    Kind kind = Kind::Home;
    QString tagName;  // for Kind::Tag only

    static ViewType tag(QString name) { return {Kind::Tag, std::move(name)}; }
    bool operator==(const ViewType &other) const
    {
        return kind == other.kind && (kind != Kind::Tag || tagName == other.tagName);
    }
};

inline size_t qHash(const ViewType &view, size_t seed = 0) noexcept
{
    return view.kind == ViewType::Kind::Tag ? qHashMulti(seed, int(view.kind), view.tagName)
                                            : qHashMulti(seed, int(view.kind));
}

using SortField = Gallery::SortField;
using SortDirection = Gallery::SortDirection;
