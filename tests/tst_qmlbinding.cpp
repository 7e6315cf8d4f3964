// The gallery state seen from QML: a ListView bound to the view model's list
// model and properties follows the database through the view model.

#include "gallery/libraryviewmodel.h"
#include "store/databaseservice.h"
#include "testsupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

// Runs one QML scene against a real database in a temporary folder and checks that changes travel
// in both directions. Database writes reach the list through the view model, so their effects are
// polled with QTRY_COMPARE while the event loop runs. Calls made from QML go back into the same
// view model, whose properties are then read through the root item. The steps build on each other:
// the item hidden early on is still hidden when the videos view is checked last.
Q_IMPORT_QML_PLUGIN(LumivanePlugin)

using namespace testsupport;

namespace {

// textAt returns an empty string while the ListView has no delegate for the row, so callers have
// to poll it. The " *" suffix makes a delegate's selected role readable as plain text.
const QByteArray qml = R"(
import QtQuick
import Lumivane

Item {
    id: root
    width: 400; height: 800
    required property LibraryViewModel gallery
    readonly property int shown: list.count
    readonly property bool selecting: gallery.selectionMode
    readonly property int selected: gallery.selectedCount
    readonly property bool tagView: gallery.currentView.kind === Gallery.Tag
    function textAt(row) { const item = list.itemAtIndex(row); return item ? item.text : "" }

    function showVideos() { gallery.showView(Gallery.Videos, "") }
    function showTag(name) { gallery.showView(Gallery.Tag, name) }

    ListView {
        id: list
        anchors.fill: parent
        model: root.gallery.filteredModel
        delegate: Text {
            required property string filename
            required property bool selected
            required property bool hasVideo
            text: filename + (selected ? " *" : "")
            height: 20
        }
    }
}
)";

} // namespace

class TestQmlBinding : public QObject
{
    Q_OBJECT

private slots:
    void galleryFromQml()
    {
        QTemporaryDir tmp;
        auto db = *DatabaseService::open(tmp.filePath(DatabaseService::fileName));
        QList<MediaItem> media;
        for (int i = 0; i < 5; ++i) {
            // Dates rise with the index, img0 on 2025-01-01 up to img4 on 2025-01-05, so newest
            // first puts img4 in row 0 and img3 next.
            media << makeItem(QStringLiteral("img%1").arg(i), QStringLiteral("2025-01-0%1T00:00:00Z").arg(i + 1));
            media.last().setId(QStringLiteral("ID%1").arg(i));
        }
        media[4].hasVideo = true;
        media[4].setVideoPath("img4.mp4");
        media[4].setVideoSize(1);
        await(db->setMedia(media));
        await(db->bulkUpdateTags({"ID1"}, TagAction::add, {"cat"}));

        LibraryViewModel gallery;
        QQuickView view;
        view.setInitialProperties({{"gallery", QVariant::fromValue(&gallery)}});
        view.setSource(QUrl());
        QQmlComponent component(view.engine());
        component.setData(qml, QUrl("qrc:/test.qml"));
        // The root's gallery property is required, so it must be given at creation. Declared after
        // the view and the gallery, the object is destroyed before both, and its bindings never
        // outlive what they read.
        QScopedPointer<QObject> object(component.createWithInitialProperties(
            {{"gallery", QVariant::fromValue(&gallery)}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *root = qobject_cast<QQuickItem *>(object.data());
        // Without a parent item in the window the scene would not be shown, and the ListView
        // relies on the window's polish pass to lay out delegates.
        root->setParentItem(view.contentItem());
        view.resize(400, 800);
        view.show();

        const auto firstName = [&] {
            QVariant text;
            QMetaObject::invokeMethod(root, "textAt", Q_RETURN_ARG(QVariant, text), Q_ARG(QVariant, 0));
            return text.toString();
        };
        // Connecting after the scene exists means the five rows must arrive as changes to an
        // already bound model.
        gallery.connect(db);
        QTRY_COMPARE(root->property("shown").toInt(), 5);
        QTRY_COMPARE(firstName(), QStringLiteral("img4"));  // newest first

        // A hidden flag written to the database takes the item out of the list.
        await(db->updateMediaItem("ID4", true));
        QTRY_COMPARE(root->property("shown").toInt(), 4);
        QTRY_COMPARE(firstName(), QStringLiteral("img3"));

        // Selection shows through the delegates and the properties.
        gallery.setSelectionMode(true);
        gallery.toggleSelection("ID3");
        QTRY_COMPARE(firstName(), QStringLiteral("img3 *"));
        QCOMPARE(root->property("selecting").toBool(), true);
        QCOMPARE(root->property("selected").toInt(), 1);

        // Operations called from QML.
        QMetaObject::invokeMethod(root, "showTag", Q_ARG(QVariant, "cat"));
        QCOMPARE(gallery.currentView(), ViewType::tag("cat"));
        QCOMPARE(root->property("tagView").toBool(), true);
        QCOMPARE(root->property("selecting").toBool(), false);  // a new view clears the selection
        // Only ID1 was tagged "cat", so one row remains.
        QTRY_COMPARE(root->property("shown").toInt(), 1);
        QMetaObject::invokeMethod(root, "showVideos");
        QTRY_COMPARE(root->property("shown").toInt(), 0);  // the only video is hidden
    }
};

QTEST_MAIN(TestQmlBinding)
#include "tst_qmlbinding.moc"
