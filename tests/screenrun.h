#pragma once

// The application's window for tests that drive the screens: the real shared
// objects on a temporary support folder, the window loaded from the
// application's own QML, and its items found by objectName and clicked.

#include "app/lumivaneapp.h"
#include "testsupport.h"

#include <QDBusConnection>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTest>

#include <memory>

// An item of `root`'s subtree by its objectName: through the items (delegates
// of lists and repeaters, open pop-overs and sheets, which are objects of the
// item that declares them).
template <typename T = QQuickItem>
inline T *descendant(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> queue{root};
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeFirst();
        if (item->objectName() == name)
            if (T *found = qobject_cast<T *>(item))
                return found;
        if (T *found = item->findChild<T *>(name, Qt::FindDirectChildrenOnly))
            return found;
        queue.append(item->childItems());
    }
    return nullptr;
}

// One run of the application: its shared objects on a temporary support
// folder, and the window loaded from the application's own QML.
struct ScreenRun
{
    // The desktop's portal and file manager are asked on `bus`: none by default.
    explicit ScreenRun(const QString &support, QDBusConnection bus = QDBusConnection(QString()))
    {
        LumivaneApp::Options options;
        options.appSupportPath = support;
        options.companionPort = testsupport::freePort();
        options.advertiseCompanion = false;
        options.bus = bus;
        app = std::make_unique<LumivaneApp>(options);
        app->prepareEngine(engine);
        engine.setInitialProperties({{"app", QVariant::fromValue(app.get())}});
        engine.load(QUrl("qrc:/Lumivane/App/qml/Main.qml"));
        window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    }
    ~ScreenRun() { QSettings().remove("windowGeometry"); }

    // An item by its objectName anywhere on screen, else any object of the
    // window (a closed sheet).
    template <typename T = QQuickItem>
    T *find(const QString &name) const
    {
        if (!window)
            return nullptr;
        T *found = descendant<T>(window->contentItem(), name);
        return found ? found : window->findChild<T *>(name);
    }
    bool shown(const QString &name) const
    {
        const QObject *object = find<QObject>(name);
        return object && object->property("visible").toBool();
    }
    QString text(const QString &name) const { return find<QObject>(name)->property("text").toString(); }
    void click(const QString &name) const
    {
        QTest::qWait(50);  // a pop-over that just opened lays out its rows first
        QQuickItem *item = find(name);
        QVERIFY2(item, qPrintable("no item " + name));
        QVERIFY2(item->isVisible() && item->isEnabled(), qPrintable(name + " is not clickable"));
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

    // What Tab visits from the item that has the focus now, in order, until
    // the focus comes back to where it began (at most `limit` presses).
    QList<QQuickItem *> tabChain(int limit = 80) const
    {
        QList<QQuickItem *> chain;
        QQuickItem *first = window->activeFocusItem();
        for (int i = 0; i < limit; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            QQuickItem *item = window->activeFocusItem();
            if (!item || item == first || chain.contains(item))
                break;
            chain << item;
        }
        return chain;
    }
    // The objectName of an item, else of its nearest named ancestor.
    static QString nameOf(const QQuickItem *item)
    {
        for (; item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                return item->objectName();
        return QStringLiteral("(unnamed)");
    }

    std::unique_ptr<LumivaneApp> app;
    QQmlApplicationEngine engine;
    QQuickWindow *window = nullptr;
};
