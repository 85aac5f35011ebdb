/*
 * Turns one table of labels and patterns into the chooser's filters and into the test for which
 * files in a folder count as videos, so a kind added to the table reaches both. Dropped URLs go
 * through SourcesFrom, which uses VideoFilesIn for folders and takes single files whatever their
 * ending.
 */
#include "ui/source_files.h"

#include <QDir>
#include <QFileInfo>

namespace ui {
namespace {

// The source chooser's entries: label and patterns. The last one holds the
// kinds cameras, recorders and downloads bring besides the classic ones.
const std::pair<const char*, const char*> kSourceFilters[] = {
    {"所有文件(*.avi;*.rm;*.rmvb;*.mpg;*.mpeg;*.mp4;*.asf;*.wmv;*.dat;*.vob)",
     "*.avi;*.rm;*.rmvb;*.mpg;*.mpeg;*.mp4;*.asf;*.wmv;*.dat;*.vob"},
    {"AVI文件 (*.avi)", "*.avi"},
    {"Real文件 (*.rm;*.rmvb)", "*.rm;*.rmvb"},
    {"Mpeg文件 (*.mpg;*.mpeg;*.mp4)", "*.mpg;*.mpeg;*.mp4"},
    {"Asf文件 (*.asf)", "*.asf"},
    {"WMV文件 (*.wmv)", "*.wmv"},
    {"Mkv文件 (*.mkv)", "*.mkv"},
    {"VCD文件 (*.dat)", "*.dat"},
    {"DVD文件 (*.vob)", "*.vob"},
    {"其他视频文件 (*.mov;*.m4v;*.3gp;*.flv;*.ts;*.mts;*.m2ts;*.webm;*.ogv)",
     "*.mov;*.m4v;*.3gp;*.flv;*.ts;*.mts;*.m2ts;*.webm;*.ogv"},
};

// Every pattern of every entry, once.
QStringList VideoPatterns() {
    // *.avi stands in the first entry and in its own; the contains() check keeps one.
    QStringList patterns;
    for (auto [label, list] : kSourceFilters)
        for (const QString& p : QString::fromUtf8(list).split(';'))
            if (!patterns.contains(p)) patterns << p;
    return patterns;
}

} // namespace

// Qt reads the patterns from the last parentheses, separated by blanks.
QStringList SourceFilters() {
    QStringList filters;
    for (auto [label, patterns] : kSourceFilters) {
        QString l = QString::fromUtf8(label);
        // Real文件 (*.rm;*.rmvb) is cut at its last opening parenthesis and ends as Real文件 (*.rm
        // *.rmvb).
        filters << l.left(l.lastIndexOf('(')) + "(" +
                       QString::fromUtf8(patterns).replace(';', ' ') + ")";
    }
    return filters;
}

std::vector<std::string> VideoFilesIn(const QString& folder) {
    std::vector<std::string> files;
    QDir dir(folder);
    // Subfolders are not searched. Name filters ignore case unless told otherwise, so CLIP.AVI
    // matches *.avi; hidden files count, unreadable ones do not.
    const QFileInfoList found =
        dir.entryInfoList(VideoPatterns(), QDir::Files | QDir::Hidden | QDir::Readable,
                          QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : found)
        files.push_back(QDir::toNativeSeparators(file.absoluteFilePath()).toStdString());
    return files;
}

std::vector<std::string> SourcesFrom(const QList<QUrl>& urls) {
    std::vector<std::string> sources;
    for (const QUrl& url : urls) {
        if (!url.isLocalFile()) continue;
        QFileInfo info(url.toLocalFile());
        if (info.isDir()) {
            for (std::string& file : VideoFilesIn(info.absoluteFilePath()))
                sources.push_back(std::move(file));
        } else if (info.isFile()) {
            sources.push_back(QDir::toNativeSeparators(info.absoluteFilePath()).toStdString());
        }
    }
    return sources;
}

bool HoldsLocalFiles(const QList<QUrl>& urls) {
    // Looks only at the kind of URL, not at the disk, so SourcesFrom can still come back empty
    // after a true.
    for (const QUrl& url : urls)
        if (url.isLocalFile()) return true;
    return false;
}

} // namespace ui
