#pragma once
// Which files are videos to convert: the source chooser's filters, and the
// video files of dropped or chosen folders.
#include <QList>
#include <QStringList>
#include <QUrl>
#include <string>
#include <vector>

namespace ui {

// The source chooser's entries, "label (patterns)".
QStringList SourceFilters();
// The video files directly in a folder, by name.
std::vector<std::string> VideoFilesIn(const QString& folder);
// Local files as they are, folders as their video files, in the given order;
// anything else is left out.
std::vector<std::string> SourcesFrom(const QList<QUrl>& urls);
// Whether a drag brings anything local to take.
bool HoldsLocalFiles(const QList<QUrl>& urls);

} // namespace ui
