#pragma once

#include <QScopedPointer>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QVariantHash>

// A private settings store for one test: an INI file in a temporary folder,
// never the user's own. reopen() gives a fresh QSettings on the same file, as
// the next start of the program would see it.
class TemporarySettings
{
public:
    explicit TemporarySettings(const QVariantHash &values = {});

    QSettings *store() const { return settings.data(); }
    QString fileName() const;
    QSettings *reopen();

private:
    QTemporaryDir folder;
    QScopedPointer<QSettings> settings;
};
