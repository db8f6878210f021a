#include "control/designer/Pictures.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include "engine/support/Utils.h"
#include "platform/base/files.h"
#include "platform/base/numfmt.h"

namespace {
QString NativeQ(const AnsiString& gbk) { return QString::fromStdString(plat::NativeName(gbk)); }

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
    if (Name.empty() || Name.find('/') != AnsiString::npos || Name.find('\\') != AnsiString::npos || Name == "." ||
        Name == "..")
        return false;
    return QFileInfo(NativeQ(GetModulePath()) + "/" + NativeQ(Name)).isFile();
}

bool TakePictureIntoModule(const std::string& Chosen, AnsiString& Name) {
    const QFileInfo source(QString::fromStdString(Chosen));
    const AnsiString bare = plat::ToGbk(source.fileName().toStdString());
    if (!source.isFile()) {
        ShowInfo(plat::Format(G("找不到文件\"%s"), {plat::ToGbk(Chosen)}));
        return false;
    }
    if (QImageReader(source.filePath()).format().isEmpty()) {
        ShowInfo(plat::Format(G("%s 不是图片文件"), {bare}));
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
        ShowInfo(plat::Format(G("程序目录中已有另一个文件 %s，不能覆盖它，请换一个文件名"), {bare}));
        return false;
    }
    const QString partial = target + ".part";
    QFile::remove(partial);
    QFile in(source.filePath());
    if (!in.copy(partial) || !QFile::rename(partial, target)) {
        const QString reason = in.errorString();
        QFile::remove(partial);
        ShowInfo(plat::Format(G("复制图片到程序目录失败：%s"), {plat::ToGbk(reason.toStdString())}));
        return false;
    }
    Name = bare;
    return true;
}
