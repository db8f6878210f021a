// GBK text to QString and back: the one place the engine's byte strings meet Qt's text.
#pragma once
#include <QString>

#include "platform/base/text.h"

namespace plat {

inline QString ToQ(const AnsiString& gbk) { return QString::fromStdString(FromGbk(gbk)); }
inline AnsiString FromQ(const QString& text) { return ToGbk(text.toStdString()); }

}  // namespace plat
