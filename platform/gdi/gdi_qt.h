// The device context's Qt side, for window classes, the printer unit and tests. gdi_qt.cpp
// builds the context of gdi.h, and these, over QPainter.
#pragma once
#include <QFont>
#include <QPainter>

#include "platform/gdi/gdi.h"

namespace plat {

// A context drawing through painter (which must outlive it); logicalDpi is the device's
// pixels per inch (96 for screens and images); printer marks a printing device.
std::unique_ptr<DeviceContext> CreatePainterDC(QPainter& painter, int logicalDpi, bool printer);
QPainter* PainterOf(DeviceContext& dc);
// The Qt font for a LOGFONT (pixel size from lfHeight; face names mapped to installed fonts).
QFont FontFromLogFont(const LOGFONT& font);
// The installed family a face name maps to ("宋体" -> "AR PL UMing CN").
QString MapFaceName(const QString& face);

inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromQColor(const QColor& c) {
    return RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

}  // namespace plat
