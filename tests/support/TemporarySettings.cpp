/*
 * Writes the starting values into an INI file in the temporary folder and syncs them to disk;
 * reopen() replaces the QSettings with one that reads the same file afresh.
 */
#include "TemporarySettings.h"

TemporarySettings::TemporarySettings(const QVariantHash &values)
{
    reopen();
    for (auto value = values.cbegin(); value != values.cend(); ++value)
        settings->setValue(value.key(), value.value());
    settings->sync();
}

QString TemporarySettings::fileName() const
{
    return folder.filePath(QStringLiteral("ostrel.ini"));
}

QSettings *TemporarySettings::reopen()
{
    // Pending writes are flushed first so that the new store reads them from the file.
    if (settings)
        settings->sync();
    settings.reset(new QSettings(fileName(), QSettings::IniFormat));
    return settings.data();
}
