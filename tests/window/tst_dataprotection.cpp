#include <QtTest>

class TestDataProtection : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_dataprotection.moc"
