#include "library/trash.h"
#include <QTest>
class TestTrash : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestTrash)
#include "tst_trash.moc"
