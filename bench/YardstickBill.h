// The speed yardstick: the sales bill that the raw-toolkit and ReportLab references draw, as a
// template of ours with its data. A4, a title and a head line, six bordered columns, 20 rows a
// page (the last page filled with empty rows), page and running totals on every page, the grand
// total and the amount in capitals on the last page, 第x/y页 at the foot.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/base/stream.h"

namespace yardstick {

void WriteTemplate(TStream& stream);
std::vector<uint8_t> MasterPacket();
// Row i (1-based): quantity (i*7)%50+1, price in cents 100+(i*7919)%99989, amount their product.
std::vector<uint8_t> DetailPacket(int rows);

}  // namespace yardstick
