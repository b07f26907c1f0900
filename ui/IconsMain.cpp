// SPDX-License-Identifier: GPL-3.0-or-later
// clipvane-icons: writes the program's icon and the list files' icon into an icon-theme folder
// (PNG in every size the desktop asks for, and SVG), at build time, from the drawings the window
// uses.
#include "ui/Icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>
#include <cstdio>

namespace
{

bool Save(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

bool SavePicture(const QString& theme, const QString& context, const QString& name,
                 const clipvane::FlatPicture& picture)
{
    for (const int size : clipvane::Icons::kAppIconSizes)
    {
        const QString path = QString("%1/%2x%2/%3/%4.png").arg(theme).arg(size).arg(context, name);
        QDir().mkpath(QFileInfo(path).path());
        if (!clipvane::PaintFlatPicture(picture, size).save(path, "PNG"))
        {
            return false;
        }
    }
    return Save(QString("%1/scalable/%2/%3.svg").arg(theme, context, name),
                clipvane::FlatPictureSvg(picture));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "Usage: clipvane-icons THEME-FOLDER APP-ICON-NAME LIST-ICON-NAME\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QString theme = QString::fromLocal8Bit(argv[1]);
    if (!SavePicture(theme, "apps", QString::fromLocal8Bit(argv[2]),
                     clipvane::Icons::AppPicture()) ||
        !SavePicture(theme, "mimetypes", QString::fromLocal8Bit(argv[3]),
                     clipvane::Icons::ListFilePicture()))
    {
        std::fprintf(stderr, "clipvane-icons: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
