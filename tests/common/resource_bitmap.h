// A bitmap that a library file carries as a resource record, decoded; null when it is missing
// or does not decode as BMP.
#pragma once
#include <QImage>
#include <string>

#include "platform/base/version.h"

namespace testing_support {

inline QImage ResourceBitmap(const std::string& file, uint16_t id) {
    const auto bytes = plat::ReadFileResource(file, plat::ResourceKind::Bitmap, id);
    QImage image;
    if (!bytes || !image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), static_cast<int>(bytes->size()), "BMP"))
        return {};
    return image;
}

}  // namespace testing_support
