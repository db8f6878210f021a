/*
 * Keeps cell pictures as bare file names inside the module folder. PictureInModule checks that a
 * name points directly into that folder at an existing file. TakePictureIntoModule brings a chosen
 * file in: it reuses an identical file already there and otherwise copies through a temporary
 * file. Names pass through plat::NativeName before Qt sees them.
 */
#include "control/designer/Pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "engine/support/Utils.h"
#include "platform/ui/messages.h"
#include "platform/base/files.h"
#include "platform/base/numfmt.h"
#include "platform/base/qtext.h"

namespace {
QString NativeQ(const AnsiString& gbk) { return QString::fromStdString(plat::NativeName(gbk)); }

// Compares sizes first, then 64 KiB blocks from each file in turn; a file that fails to open
// counts as different.
bool SameContents(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly)) return false;
    if (fa.size() != fb.size()) return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16)) return false;
    }
    return true;
}
}  // namespace

bool PictureInModule(const AnsiString& Name) {
    // Names with a separator, "." or ".." are refused, so the path can only name an entry directly
    // inside the module folder.
    if (Name.empty() || Name.find('/') != AnsiString::npos || Name.find('\\') != AnsiString::npos || Name == "." ||
        Name == "..")
        return false;
    return QFileInfo(NativeQ(GetModulePath()) + "/" + NativeQ(Name)).isFile();
}

bool TakePictureIntoModule(const std::string& Chosen, AnsiString& Name) {
    const QFileInfo source(QString::fromStdString(Chosen));
    const AnsiString bare = plat::FromQ(source.fileName());
    if (!source.isFile()) {
        ShowInfo(plat::Format(G("找不到文件\"%s"), {plat::ToGbk(Chosen)}));
        return false;
    }
    if (!QImageReader(source.filePath()).canRead()) {
        ShowInfo(G("所选文件不是图片文件：") + plat::FromQ(source.absoluteFilePath()));
        return false;
    }
    const QString module = NativeQ(GetModulePath());
    const QString target = module + "/" + source.fileName();
    const QFileInfo targetInfo(target);
    if (targetInfo.exists()) {
        // In place, or the same picture already there: nothing to copy.
        if (targetInfo.canonicalFilePath() == source.canonicalFilePath() || SameContents(target, source.filePath())) {
            Name = bare;
            return true;
        }
        ShowInfo(G("程序目录中已经有同名的文件，请改名后再选择：") + bare);
        return false;
    }
    // A leftover part file is removed first, since QFile::copy does not overwrite. If the copy or
    // the rename fails, the part file is removed again so nothing half-written stays.
    const QString partial = target + ".part";
    QFile::remove(partial);
    QFile in(source.filePath());
    if (!in.copy(partial) || !QFile::rename(partial, target)) {
        QFile::remove(partial);
        ShowInfo(G("图片文件不能复制到程序目录：") + plat::FromQ(target));
        return false;
    }
    Name = bare;
    return true;
}
