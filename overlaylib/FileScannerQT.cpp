/*
 * Turns a pattern list into name filters and lists one folder with them; "*.otf;*.ttf" gives two
 * filters.
 */
#include "overlaylib/FileScannerQT.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

void FileScannerQT::scan(
    const std::string& folder, const std::string& patterns, std::vector<std::string>& files, bool append)
{
    if (!append)
        files.clear();
    const QStringList filters
        = QString::fromStdString(patterns).split(QRegularExpression("[;,]"), Qt::SkipEmptyParts);
    QDir dir(QString::fromStdString(folder));
    // Filters ignore case here, so "*.ttf" also finds "A.TTF"; a missing folder yields no names.
    const QStringList names = dir.entryList(filters, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names)
        files.push_back(folder + "/" + name.toStdString());
}
