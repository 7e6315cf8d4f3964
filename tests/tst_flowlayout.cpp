// The flow of tag chips: rows filled left to right, a new row when the next
// chip would pass the edge, a chip wider than a row still starting it, and
// the reported size with the trailing spacing.

#include "app/flowlayout.h"

#include <QQuickWindow>
#include <QTest>

class TestFlowLayout : public QObject
{
    Q_OBJECT

private slots:
    void arrangement_data()
    {
        QTest::addColumn<QList<qreal>>("widths");
        QTest::addColumn<qreal>("available");
        QTest::addColumn<QList<QPointF>>("positions");
        QTest::addColumn<QSizeF>("size");
        // Chips 20 high, spacing 6.
        QTest::newRow("two share a row, the third wraps")
            << QList<qreal>{50, 60, 70} << qreal(120) << QList<QPointF>{{0, 0}, {56, 0}, {0, 26}} << QSizeF(122, 46);
        QTest::newRow("wider than the row stays on the first")
            << QList<qreal>{200, 30} << qreal(120) << QList<QPointF>{{0, 0}, {0, 26}} << QSizeF(206, 46);
        QTest::newRow("no width: one per row")
            << QList<qreal>{50, 60} << qreal(0) << QList<QPointF>{{0, 0}, {0, 26}} << QSizeF(66, 46);
        QTest::newRow("exactly filling a row") << QList<qreal>{57, 57} << qreal(120)
                                                << QList<QPointF>{{0, 0}, {63, 0}} << QSizeF(126, 20);
        QTest::newRow("nothing") << QList<qreal>{} << qreal(120) << QList<QPointF>{} << QSizeF(0, 0);
    }

    void arrangement()
    {
        QFETCH(QList<qreal>, widths);
        QFETCH(qreal, available);
        QList<QSizeF> sizes;
        for (qreal w : widths)
            sizes.append({w, 20});
        const FlowLayout::Arrangement placed = FlowLayout::arrange(sizes, available, 6);
        QTEST(placed.positions, "positions");
        QTEST(placed.size, "size");
    }

    // As an item: children at their implicit sizes, laid out again when one
    // grows or hides, and the height for the item's own width.
    void placesItsChildren()
    {
        QQuickWindow window;
        FlowLayout flow(window.contentItem());
        flow.setSpacing(6);
        flow.setWidth(130);
        new QQuickItem(&flow);  // no size, as the Repeater that makes the chips: it takes no place
        QList<QQuickItem *> chips;
        for (qreal w : {50, 60, 70}) {
            auto *chip = new QQuickItem(&flow);
            chip->setImplicitWidth(w);
            chip->setImplicitHeight(20);
            chips << chip;
        }
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_COMPARE(chips[2]->position(), QPointF(0, 26));
        QCOMPARE(chips[0]->position(), QPointF(0, 0));
        QCOMPARE(chips[1]->position(), QPointF(56, 0));
        QCOMPARE(chips[1]->width(), 60.0);
        QCOMPARE(flow.implicitHeight(), 46.0);
        QCOMPARE(flow.implicitWidth(), 76.0);  // with no width: the widest chip and its spacing

        chips[1]->setVisible(false);  // the third moves up beside the first
        QTRY_COMPARE(chips[2]->position(), QPointF(56, 0));
        QCOMPARE(flow.implicitHeight(), 20.0);
        chips[0]->setImplicitWidth(100);  // and wraps again when the first grows
        QTRY_COMPARE(chips[2]->position(), QPointF(0, 26));
        flow.setWidth(400);
        QTRY_COMPARE(chips[2]->position(), QPointF(106, 0));
    }
};

QTEST_MAIN(TestFlowLayout)
#include "tst_flowlayout.moc"
