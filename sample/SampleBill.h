// A realistic sales bill: its template and its master and detail data. The README's main job
// and the benchmarks use it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/stream.h"
#include "platform/base/text.h"

namespace sample {

// The report's name as the master data names it ("样式名称"), and its basic style file.
AnsiString ReportName();       // 销售单
AnsiString BasicStyleFile();   // 销售单.KFL

// The bill template as a template stream: head with company and document fields, a two-line
// detail row, a tail with page total, running total, grand total, capital boxes, page numbers.
void WriteBillTemplate(TStream& stream);
// One master record (style by name, document number, company, customer, date).
std::vector<uint8_t> MasterPacket();
// The configuration file of the sample's module folder: "CANSAVETO1=YES" then "END", lines
// ended by CR LF. Raises when the file cannot be written.
void WriteConfigFile(const std::string& path);
// `rows` detail rows (code, name, quantity, price, amount).
std::vector<uint8_t> DetailPacket(int rows);

// Writes a bill into <folder>/data as the control reads it: table_b.xml (master), table_m.xml
// (detail) and RPDB.mdb holding `bill` as the report's basic style. With pdfPrinter the built-in
// PDF printer becomes the default in the settings in force, writing into <folder>/pdf. Throws
// on any failure.
void WriteDataFolder(const std::string& folder, const std::vector<uint8_t>& master,
                     const std::vector<uint8_t>& detail, const TMemoryStream& bill, bool pdfPrinter);

}  // namespace sample
