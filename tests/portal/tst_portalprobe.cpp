#include <QtTest>
class TestPortalProbe : public QObject { Q_OBJECT };
QTEST_MAIN(TestPortalProbe)
#include "tst_portalprobe.moc"
