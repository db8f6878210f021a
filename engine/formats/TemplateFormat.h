// The stored forms of a report grid: the template stream, the page file and the template
// file (.KFL), on one record coder; plus the stream primitives they are written with.
// Readers parse into a TemplateDocument and check it whole (counts against the bytes left,
// merge links against the cells that exist) before anyone adopts it.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/model/ExpressInfo.h"
#include "engine/model/ReportCell.h"
#include "engine/model/ReportSettings.h"
#include "platform/base/errors.h"
#include "platform/base/stream.h"

// ---- Stream primitives (little-endian; reads raise EReadError when the bytes run out) ----
void WriteByte(TStream& s, uint8_t value);
void WriteInteger(TStream& s, int32_t value);
void WriteCardinal(TStream& s, uint32_t value);
void WriteRect(TStream& s, const TRect& r);
void WriteLogFont(TStream& s, const LOGFONT& font);
void WriteString(TStream& s, const AnsiString& text);
uint8_t ReadByte(TStream& s);
int32_t ReadInteger(TStream& s);
uint32_t ReadCardinal(TStream& s);
void ReadRect(TStream& s, TRect& r);
void ReadLogFont(TStream& s, LOGFONT& font);
// A count of 0 or less gives the empty text; a count beyond the bytes left raises EReadError.
void ReadString(TStream& s, AnsiString& text);

constexpr uint16_t kTemplateStreamVersion = 0xAA63;  // written by every template-stream writer
constexpr uint16_t kPageFileVersion = 0xAA62;
constexpr uint16_t kTemplateFileVersion = 0xAA63;
constexpr uint16_t kOldestVersion = 0xAA55;
constexpr uint16_t kNewestStreamVersion = 0xAB64;

// A parsed template or page: lines with their cells and links, settings, expressions.
struct TemplateDocument {
    uint16_t Version = 0;
    int32_t Zoom = 100;  // as stored (writers store 100; a page file stores none)
    TReportSettings Settings;
    std::vector<std::unique_ptr<TReportLine>> Lines;
    std::vector<TExpressInfo> Expressions;
};

// What a writer stores: the grid's or the run's lines and settings, unowned.
struct TemplateView {
    const TReportSettings& Settings;
    std::vector<TReportLine*> Lines;
    const std::vector<TExpressInfo>& Expressions;
};

// A version word outside the reader's range; callers show their own message.
class ETemplateVersion : public Exception {
public:
    ETemplateVersion(uint16_t word, uint16_t required)
        : Exception("template version"), Word(word), Required(required) {}
    uint16_t Word;
    uint16_t Required;  // the newest version the refusing reader takes
};
// Malformed content: counts beyond the bytes left, broken merge links.
class ETemplateFormat : public Exception {
    using Exception::Exception;
};

// The text of the version message, for a found and a required version word.
AnsiString VersionMessage(uint16_t found, uint16_t required);
// The cause of a failed template read in words for the user: malformed or cut-short content
// is "模板数据已损坏：" followed by the reader's own text; any other error is its own text.
AnsiString TemplateFailureText(const std::exception& e);

// Template stream: accepts 0xAA55..maxVersion (0xAB64 for every reader of this layout).
// The document's lines have no grid; setters' rules (inset 5, width 10 or more) apply and each
// cell's heights are measured once.
std::unique_ptr<TemplateDocument> ReadTemplateStream(TStream& s);
void WriteTemplateStream(TStream& s, const TemplateView& view, int32_t version = kTemplateStreamVersion);

// Page file: accepts 0xAA55..maxVersion (0xAA62 for the run, 0xAA63 for the grid).
std::unique_ptr<TemplateDocument> ReadPageFile(TStream& s, uint16_t maxVersion);
void WritePageFile(TStream& s, const TemplateView& view);

// Copies the settings a page file stores (the page header and the page trailer), and no others.
void CopyPageFileSettings(const TReportSettings& from, TReportSettings& to);

// Template file (.KFL): 0xAA55..0xAA63 in its own layout; 0xAB64 and up as a template stream.
// Values are stored as read, without the cell setters. Settings a version does not carry keep
// the defaults of TReportSettings.
std::unique_ptr<TemplateDocument> ReadTemplateFile(TStream& s);
void WriteTemplateFile(TStream& s, const TemplateView& view);
