#include "platform/gdi/gdi_qt.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTransform>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

#include "platform/gdi/gdi.h"
#include "platform/gdi/shaping_triggers.h"
#include "platform/base/qtext.h"

using plat::ToQ;

namespace plat {

struct Bitmap::Impl {
    QImage image;
};

Bitmap::Bitmap() : impl_(std::make_unique<Impl>()) {}
Bitmap::~Bitmap() = default;

std::unique_ptr<Bitmap> Bitmap::LoadFromFile(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(false);
    QImage image;
    if (!reader.read(&image) || image.isNull()) return nullptr;
    std::unique_ptr<Bitmap> bitmap(new Bitmap());
    bitmap->impl_->image = std::move(image);
    return bitmap;
}

int Bitmap::Width() const { return impl_->image.width(); }
int Bitmap::Height() const { return impl_->image.height(); }

QFont MakeFont(const LOGFONT& lf);

QString MapFaceName(const QString& face) {
    static const QString uming = QStringLiteral("AR PL UMing CN");
    static const QString zenhei = QStringLiteral("WenQuanYi Zen Hei");
    if (face == QStringLiteral("宋体") || face == QStringLiteral("新宋体") || face.compare("SimSun", Qt::CaseInsensitive) == 0 ||
        face.compare("NSimSun", Qt::CaseInsensitive) == 0 || face.isEmpty())
        return uming;
    if (face == QStringLiteral("黑体") || face.compare("SimHei", Qt::CaseInsensitive) == 0) return zenhei;
    return face;
}

QFont MakeFont(const LOGFONT& lf) {
    QString face = MapFaceName(plat::ToQ(FaceNameOf(lf)));
    QFont font;
    font.setFamilies({face, QStringLiteral("WenQuanYi Zen Hei")});
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    int pixels = 12;
    if (lf.lfHeight < 0) {
        pixels = Saturate32(-int64_t{lf.lfHeight});
    } else if (lf.lfHeight > 0) {
        // A positive height is the cell height (ascent + descent): scale the em to fit it.
        QFont probe = font;
        probe.setPixelSize(100);
        QFontMetricsF m(probe);
        double cell = m.ascent() + m.descent();
        pixels = cell > 0 ? std::max(1, static_cast<int>(lf.lfHeight * 100.0 / cell + 0.5)) : lf.lfHeight;
    }
    font.setPixelSize(std::max(1, pixels));
    int weight = lf.lfWeight <= 0 ? 400 : std::clamp(lf.lfWeight, 100, 900);
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(lf.lfItalic != 0);
    font.setUnderline(lf.lfUnderline != 0);
    font.setStrikeOut(lf.lfStrikeOut != 0);
    return font;
}

namespace {

class FontRecord;

struct DCState {
    LOGFONT logFont{};
    std::shared_ptr<FontRecord> face;  // what is kept of logFont
    int penStyle = PS_SOLID;
    int penWidth = 0;
    COLORREF penColor = RGB(0, 0, 0);
    COLORREF textColor = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int charExtra = 0;
    QPoint position;
    double scale = 1.0;
};

// A text shaped in a font: its width for measuring and its glyphs for drawing.
struct ShapedText {
    QString text;
    int width = 0;  // the rounded advance, as QFontMetrics gives it
    // Texts of ordinary characters in an undecorated font are drawn from their glyphs; the rest
    // (control characters, soft hyphens, underlines, strike-outs) go through QPainter::drawText.
    bool fromGlyphs = false;
    qreal ascent = 0;
    // The glyphs come from one of two sources until they are first asked for: a text layout,
    // or glyphs placed from the character map (one run in `font`, positions from the top left).
    std::unique_ptr<QTextLayout> layout;
    QRawFont font;
    QList<quint32> indexes;
    QList<QPointF> positions;
    QList<QGlyphRun> glyphs;

    const QList<QGlyphRun>& Glyphs() {
        if (layout) {
            glyphs = layout->glyphRuns();
            ascent = layout->lineAt(0).ascent();
            layout.reset();
        } else if (!indexes.isEmpty()) {
            QGlyphRun run;
            run.setRawFont(font);
            run.setGlyphIndexes(indexes);
            run.setPositions(positions);
            glyphs = {run};
            indexes.clear();
            positions.clear();
        }
        return glyphs;
    }
};

// A soft hyphen goes there too: a text layout shows one that ends its line as a hyphen, while
// shaping a text alone hides it wherever it stands. (The line and paragraph separators are the
// only characters of their categories.)
bool DrawnFromGlyphs(const QString& text, const QFont& font) {
    if (font.underline() || font.strikeOut() || font.overline()) return false;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 0x20 && c < 0x7F) continue;
        if (c < 0x20 || c == 0x7F || c == QChar::SoftHyphen || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return false;
    }
    return true;
}

void ShapeWithLayout(const QFont& font, ShapedText& shaped) {
    shaped.layout = std::make_unique<QTextLayout>(shaped.text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTextDirection(Qt::LeftToRight);
    shaped.layout->setTextOption(option);
    shaped.layout->setCacheEnabled(true);  // the glyphs are taken from this shaping
    shaped.layout->beginLayout();
    QTextLine line = shaped.layout->createLine();
    line.setLineWidth(1e9);
    shaped.layout->endLayout();
    shaped.width = qRound(line.horizontalAdvance());
}

// Places texts from a font's character map: one glyph per character, each at the sum of the
// advances before it, which is what shaping gives for characters that no substitution or
// positioning of the font starts at (ShapingTriggers) and that no shaping rule of their own
// touches: Latin, common and Han characters that are neither marks nor format characters.
// Fonts with legacy kerning or AAT tables and stretched or spaced fonts are always shaped. The
// first texts of each font, and its first text with Han characters (the shaper may take those
// from another face), are shaped as well and compared; one difference turns the map off.
class CharacterMap {
public:
    explicit CharacterMap(const QFont& font) : raw_(QRawFont::fromFont(font)) {
        if (!raw_.isValid() || (font.stretch() != 0 && font.stretch() != 100) || font.letterSpacing() != 0 ||
            font.wordSpacing() != 0 || font.capitalization() != QFont::MixedCase)
            return;
        for (const char* tag : {"kern", "morx", "mort", "kerx"})
            if (!raw_.fontTable(tag).isEmpty()) return;
        const QByteArray gsub = raw_.fontTable("GSUB"), gpos = raw_.fontTable("GPOS");
        triggers_ = ShapingTriggers::FromTables(std::string_view(gsub.constData(), gsub.size()),
                                                std::string_view(gpos.constData(), gpos.size()));
        ascent_ = raw_.ascent();
    }

    // Places the text into `shaped`; false, leaving it unplaced, when the text needs the shaper.
    bool Place(const QFont& font, ShapedText& shaped) {
        if (PlaceGlyphs(font, shaped)) return true;
        shaped.indexes.clear();
        shaped.positions.clear();
        return false;
    }

private:
    bool PlaceGlyphs(const QFont& font, ShapedText& shaped) {
        if (!triggers_) return false;
        const QString& text = shaped.text;
        shaped.indexes.resize(text.size());
        shaped.positions.resize(text.size());
        qreal x = 0;
        bool han = false;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const Glyph* g = GlyphOf(text[i]);
            if (!g) return false;
            han = han || g->han;
            shaped.indexes[i] = g->index;
            shaped.positions[i] = QPointF(x, ascent_);
            x += g->advance;
        }
        shaped.font = raw_;
        shaped.ascent = ascent_;
        shaped.width = qRound(x);
        if ((verified_ < kVerified || (han && !hanVerified_)) && !Verify(font, shaped)) {
            triggers_.reset();
            return false;
        }
        hanVerified_ = hanVerified_ || han;
        return true;
    }

    struct Glyph {
        enum State : uint8_t { Unknown, Simple, Shaped };
        quint32 index = 0;
        qreal advance = 0;
        State state = Unknown;
        bool han = false;
    };
    static constexpr int kVerified = 16;

    const Glyph* GlyphOf(QChar c) {
        const char16_t u = c.unicode();
        Glyph& g = u < ascii_.size() ? ascii_[u] : others_[u];
        if (g.state == Glyph::Unknown) g.state = Learn(c, g) ? Glyph::Simple : Glyph::Shaped;
        return g.state == Glyph::Simple ? &g : nullptr;
    }
    bool Learn(QChar c, Glyph& g) const {
        int n = 1;
        if (!SimpleCharacter(c) || !raw_.glyphIndexesForChars(&c, 1, &g.index, &n) || n != 1 || g.index == 0 ||
            triggers_->Contains(g.index))
            return false;
        QPointF advance;
        if (!raw_.advancesForGlyphIndexes(&g.index, &advance, 1)) return false;
        g.advance = advance.x();
        g.han = c.script() == QChar::Script_Han;
        return true;
    }
    bool SimpleCharacter(QChar c) const {
        if (c.isSurrogate() || c.unicode() == 0x2044) return false;  // fraction slash: fractions are shaped
        switch (c.category()) {
            case QChar::Mark_NonSpacing: case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing:
            case QChar::Other_Format: case QChar::Other_Control: case QChar::Other_NotAssigned:
            case QChar::Separator_Line: case QChar::Separator_Paragraph:
                return false;
            default: break;
        }
        switch (c.script()) {
            case QChar::Script_Common: case QChar::Script_Latin: case QChar::Script_Han: return true;
            default: return false;
        }
    }
    bool Verify(const QFont& font, ShapedText& placed) {
        ShapedText shaped;
        shaped.text = placed.text;
        ShapeWithLayout(font, shaped);
        const QList<QGlyphRun>& runs = shaped.Glyphs();
        if (shaped.width != placed.width || shaped.ascent != placed.ascent || runs.size() != 1 ||
            runs[0].rawFont() != raw_ || runs[0].glyphIndexes() != placed.indexes || runs[0].positions() != placed.positions)
            return false;
        ++verified_;
        return true;
    }

    QRawFont raw_;
    std::optional<ShapingTriggers> triggers_;
    qreal ascent_ = 0;
    int verified_ = 0;
    bool hanVerified_ = false;  // Han characters may come from another face than Latin ones
    std::array<Glyph, 128> ascii_{};
    std::unordered_map<char16_t, Glyph> others_;
};

// All that is kept of one font: the Qt font, its line metrics and its character map, the last
// two made when first asked for.
class FontRecord {
public:
    explicit FontRecord(const LOGFONT& lf) : font(MakeFont(lf)) {}
    const QFont font;

    const QFontMetrics& Metrics() {
        if (!metrics_) {
            metrics_.emplace(font);
            ascent_ = metrics_->ascent();
            descent_ = metrics_->descent();
        }
        return *metrics_;
    }
    int Ascent() {
        Metrics();
        return ascent_;
    }
    int LineHeight() {
        Metrics();
        return ascent_ + descent_;
    }
    CharacterMap& Characters() {
        if (!characters_) characters_ = std::make_unique<CharacterMap>(font);
        return *characters_;
    }

private:
    std::optional<QFontMetrics> metrics_;
    int ascent_ = 0, descent_ = 0;
    std::unique_ptr<CharacterMap> characters_;
};

// The record of a font: pages use a handful of fonts over and over. Never destroyed, as the
// character maps hold font engines that must not outlive the application.
std::shared_ptr<FontRecord> RecordOf(const LOGFONT& lf) {
    static auto* records = new std::unordered_map<std::string, std::shared_ptr<FontRecord>>;
    std::string key(reinterpret_cast<const char*>(&lf), sizeof lf);
    if (auto found = records->find(key); found != records->end()) return found->second;
    if (records->size() >= 256) records->clear();
    return records->emplace(std::move(key), std::make_shared<FontRecord>(lf)).first->second;
}

// Shaped texts by font and text; bounded: emptied when full (the next use shapes again).
class ShapedTexts {
public:
    ShapedText& Get(const LOGFONT& lf, FontRecord& face, const char* gbk, size_t size) {
        const QFont& font = face.font;
        key_.assign(reinterpret_cast<const char*>(&lf), sizeof lf);
        key_.append(gbk, size);
        if (auto found = entries_.find(key_); found != entries_.end()) return found->second;
        if (entries_.size() >= kLimit) entries_.clear();
        ShapedText& entry = entries_[key_];
        entry.text = ToQ(AnsiString(gbk, size));
        if (entry.text.isEmpty()) return entry;
        entry.fromGlyphs = DrawnFromGlyphs(entry.text, font);
        if (!entry.fromGlyphs) entry.width = QFontMetrics(font).horizontalAdvance(entry.text);
        else if (!face.Characters().Place(font, entry)) ShapeWithLayout(font, entry);
        return entry;
    }

    static ShapedTexts& Instance() {
        // Never destroyed: glyphs hold font engines that must not outlive the application.
        static ShapedTexts* texts = new ShapedTexts;
        return *texts;
    }

private:
    static constexpr size_t kLimit = 2048;
    std::unordered_map<std::string, ShapedText> entries_;
    std::string key_;
};

}  // namespace

QFont FontFromLogFont(const LOGFONT& lf) { return RecordOf(lf)->font; }

struct DeviceContext::Impl {
    QPainter* painter = nullptr;
    int dpi = kScreenPixelsPerInch;
    bool printer = false;
    DCState state;
    std::vector<DCState> saved;
    bool fontSet = false;
    // The painter's pen is the context's pen; text drawing and restores leave it to be set
    // again before the next line.
    bool penApplied = false;
    // The font and text colour last set on the painter for text: a run of texts in one font
    // and colour sets them once. Setting a line pen or restoring the painter forgets them.
    std::optional<LOGFONT> textFontOnPainter;
    std::optional<COLORREF> textColorOnPainter;
    // Glyphs of texts drawn inside a text batch, all in one face and in the painter's text
    // colour, not yet on the painter, with their positions on the page.
    int textBatches = 0;
    QRawFont pendingFont;
    QList<quint32> pendingGlyphs;
    QList<QPointF> pendingPositions;

    // Sends the queued glyphs: before any other drawing and any change of the painter's state.
    void FlushText() {
        if (pendingGlyphs.isEmpty()) return;
        QGlyphRun run;
        run.setRawFont(pendingFont);
        run.setGlyphIndexes(pendingGlyphs);
        run.setPositions(pendingPositions);
        painter->drawGlyphRun(QPointF(0, 0), run);
        pendingGlyphs.clear();
        pendingPositions.clear();
    }
    // Queues a run placed at `origin`: each glyph ends where drawGlyphRun(origin, run) puts it.
    void QueueGlyphs(const QPointF& origin, const QGlyphRun& run) {
        const QRawFont font = run.rawFont();
        if (!pendingGlyphs.isEmpty() && pendingFont != font) FlushText();
        pendingFont = font;
        pendingGlyphs.append(run.glyphIndexes());
        for (const QPointF& p : run.positions()) pendingPositions.append(origin + p);
    }
    void ApplyTextState() {
        if (textColorOnPainter != state.textColor) FlushText();
        if (textFontOnPainter != state.logFont) {
            painter->setFont(state.face->font);
            textFontOnPainter = state.logFont;
        }
        if (textColorOnPainter != state.textColor) {
            painter->setPen(ToQColor(state.textColor));
            textColorOnPainter = state.textColor;
        }
    }
    void ForgetPainterState() {
        textFontOnPainter.reset();
        textColorOnPainter.reset();
        penApplied = false;
    }
    ShapedText& Shaped(const char* text, size_t size) {
        return ShapedTexts::Instance().Get(state.logFont, *state.face, text, size);
    }
    int Width(const char* text, size_t size) {
        if (size == 0) return 0;
        const ShapedText& shaped = Shaped(text, size);
        return Saturate32(shaped.width + int64_t{state.charExtra} * shaped.text.size());
    }
    // Draws one line of text from its baseline origin; glyphs are queued when `queue` is set.
    // With character spacing every character stands where Width puts it: the advance of the
    // text before it plus the spacing of each character before it, in logical units, so the
    // mapping scales both alike.
    void DrawLine(int x, int baseline, const char* gbk, size_t size, bool queue) {
        ShapedText& shaped = Shaped(gbk, size);
        const QString& text = shaped.text;
        if (state.charExtra == 0 && shaped.fromGlyphs) {
            const QList<QGlyphRun>& runs = shaped.Glyphs();  // sets the ascent of a shaped text
            const QPointF origin(x, baseline - shaped.ascent);
            for (const QGlyphRun& run : runs) {
                if (queue) QueueGlyphs(origin, run);
                else painter->drawGlyphRun(origin, run);
            }
            return;
        }
        FlushText();
        if (state.charExtra == 0) {
            painter->drawText(QPoint(x, baseline), text);
            return;
        }
        const QFontMetrics& m = state.face->Metrics();
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype len = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            const int at = x + m.horizontalAdvance(text.left(i)) + state.charExtra * static_cast<int>(i);
            painter->drawText(QPoint(at, baseline), text.mid(i, len));
            i += len;
        }
    }
    void EnsurePen() {
        if (!penApplied) ApplyPen();
    }
    // A styled hairline's pattern follows the scale: its pen is set again after a change.
    void SetScale(double scale) {
        if (scale != state.scale && state.penStyle >= PS_DASH && state.penStyle <= PS_DASHDOTDOT &&
            state.penWidth <= 0)
            penApplied = false;
        state.scale = scale;
    }
    void ApplyPen() {
        if (!painter) return;
        FlushText();
        penApplied = true;
        textColorOnPainter.reset();
        QPen pen(ToQColor(state.penColor));
        int style = state.penStyle;
        if (style == PS_NULL) {
            painter->setPen(Qt::NoPen);
            return;
        }
        if (state.penWidth > 1) style = PS_SOLID;
        switch (style) {
            case PS_DASH: pen.setStyle(Qt::DashLine); break;
            case PS_DOT: pen.setStyle(Qt::DotLine); break;
            case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
            case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
            default: pen.setStyle(Qt::SolidLine); break;
        }
        if (state.penWidth <= 0) {
            pen.setWidth(0);
            pen.setCosmetic(true);
            // A hairline's pattern counts device pixels: it is laid out in logical ones, as on
            // the screen, so that paper shows the dashes and gaps the screen does.
            if (pen.style() != Qt::SolidLine && state.scale != 1.0) {
                QList<qreal> pattern = pen.dashPattern();
                for (qreal& length : pattern) length *= state.scale;
                pen.setDashPattern(pattern);
            }
        } else {
            pen.setWidth(state.penWidth);
            pen.setCosmetic(false);
        }
        pen.setCapStyle(Qt::SquareCap);
        painter->setPen(pen);
    }
};

DeviceContext::DeviceContext(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {
    LOGFONT lf{};
    lf.lfHeight = -12;
    lf.lfWeight = 400;
    lf.lfCharSet = 1;
    SelectFont(lf);
}

DeviceContext::~DeviceContext() {
    if (impl_->painter && impl_->painter->isActive()) impl_->FlushText();
}

void DeviceContext::BeginTextBatch() { ++impl_->textBatches; }

void DeviceContext::EndTextBatch() {
    if (impl_->textBatches > 0 && --impl_->textBatches == 0) impl_->FlushText();
}

int DeviceContext::SaveDC() {
    impl_->FlushText();
    impl_->saved.push_back(impl_->state);
    if (impl_->painter) impl_->painter->save();
    return static_cast<int>(impl_->saved.size());
}

void DeviceContext::RestoreDC(int level) {
    impl_->FlushText();
    int target = level < 0 ? static_cast<int>(impl_->saved.size()) + level + 1 : level;
    while (!impl_->saved.empty() && static_cast<int>(impl_->saved.size()) >= target) {
        impl_->state = impl_->saved.back();
        impl_->saved.pop_back();
        if (impl_->painter) impl_->painter->restore();
    }
    impl_->ForgetPainterState();
}

void DeviceContext::SetBkMode(int mode) { impl_->state.bkMode = mode; }
void DeviceContext::SetTextColor(COLORREF color) { impl_->state.textColor = color; }
COLORREF DeviceContext::TextColor() const { return impl_->state.textColor; }

void DeviceContext::SelectPen(int style, int width, COLORREF color) {
    DCState& s = impl_->state;
    if (s.penStyle == style && s.penWidth == width && s.penColor == color) return;
    s.penStyle = style;
    s.penWidth = width;
    s.penColor = color;
    impl_->penApplied = false;
}

void DeviceContext::SelectFont(const LOGFONT& font) {
    if (impl_->fontSet && impl_->state.logFont == font) return;
    impl_->state.logFont = font;
    impl_->state.face = RecordOf(font);
    impl_->fontSet = true;
}


int DeviceContext::SetTextCharacterExtra(int extra) {
    int previous = impl_->state.charExtra;
    impl_->state.charExtra = extra;
    return previous;
}

void DeviceContext::MoveTo(int x, int y) { impl_->state.position = QPoint(x, y); }

void DeviceContext::LineTo(int x, int y) {
    impl_->FlushText();
    if (impl_->painter && impl_->state.penStyle != PS_NULL) {
        impl_->EnsurePen();
        impl_->painter->drawLine(impl_->state.position, QPoint(x, y));
    }
    impl_->state.position = QPoint(x, y);
}

void DeviceContext::DrawLines(const std::vector<TLine>& lines) {
    if (lines.empty()) return;
    impl_->FlushText();
    if (impl_->painter && impl_->state.penStyle != PS_NULL) {
        impl_->EnsurePen();
        QVarLengthArray<QLine, 128> segments;
        for (const TLine& l : lines) segments.append(QLine(l.X1, l.Y1, l.X2, l.Y2));
        impl_->painter->drawLines(segments.constData(), static_cast<int>(segments.size()));
    }
    impl_->state.position = QPoint(lines.back().X2, lines.back().Y2);
}

void DeviceContext::FillRect(const TRect& rect, COLORREF color) {
    impl_->FlushText();
    if (!impl_->painter || rect.IsEmpty()) return;
    impl_->painter->fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), ToQColor(color));
}

void DeviceContext::FrameRect(const TRect& rect) {
    MoveTo(rect.Left, rect.Top);
    LineTo(rect.Right, rect.Top);
    LineTo(rect.Right, rect.Bottom);
    LineTo(rect.Left, rect.Bottom);
    LineTo(rect.Left, rect.Top);
}

void DeviceContext::IntersectClipRect(const TRect& rect) {
    impl_->FlushText();
    if (impl_->painter)
        impl_->painter->setClipRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), Qt::IntersectClip);
}

int DeviceContext::LineHeight() {
    return impl_->state.face->LineHeight();
}

TSize DeviceContext::GetTextExtent(const AnsiString& text) {
    return TSize{impl_->Width(text.data(), text.size()), LineHeight()};
}

std::vector<TextLine> DeviceContext::LayoutText(const AnsiString& text, int width, unsigned flags) {
    std::vector<TextLine> lines;
    auto widthOf = [&](size_t start, size_t len) { return impl_->Width(text.data() + start, len); };
    if (flags & DT_SINGLELINE) {
        lines.push_back({0, text.size(), widthOf(0, text.size())});
        return lines;
    }
    // Paragraphs end at CR LF, LF or CR; a break at the very end starts no further line.
    std::vector<std::pair<size_t, size_t>> paragraphs;
    size_t start = 0;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            paragraphs.push_back({start, i - start});
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            i += CharLenAt(text, i);
        }
    }
    if (start < text.size() || paragraphs.empty()) paragraphs.push_back({start, text.size() - start});

    const bool wrap = (flags & DT_WORDBREAK) != 0;
    for (auto [pstart, plen] : paragraphs) {
        if (!wrap || plen == 0) {
            lines.push_back({pstart, plen, widthOf(pstart, plen)});
            continue;
        }
        // Tokens: a run of blanks, a run of single-byte non-blank characters (a word), or one
        // double-byte character (a break is allowed on either side of it).
        size_t pend = pstart + plen;
        size_t lineStart = pstart, lineEnd = pstart;  // lineEnd: end of the last non-blank token
        int lineWidth = 0;                            // width up to the end of the pending blanks
        int contentWidth = 0;                         // width up to lineEnd
        bool lineHasContent = false;
        auto emitLine = [&]() {
            lines.push_back({lineStart, lineEnd - lineStart, contentWidth});
        };
        size_t i = pstart;
        while (i < pend) {
            size_t tokEnd;
            unsigned char c = static_cast<unsigned char>(text[i]);
            bool blank = c == ' ';
            if (blank) {
                tokEnd = i;
                while (tokEnd < pend && text[tokEnd] == ' ') ++tokEnd;
            } else if (IsLeadByte(c) && i + 1 < pend) {
                tokEnd = i + 2;
            } else {
                tokEnd = i;
                while (tokEnd < pend) {
                    unsigned char d = static_cast<unsigned char>(text[tokEnd]);
                    if (d == ' ' || (IsLeadByte(d) && tokEnd + 1 < pend)) break;
                    ++tokEnd;
                }
            }
            int tokWidth = widthOf(i, tokEnd - i);
            if (blank) {
                if (lineHasContent) lineWidth = Saturate32(int64_t{lineWidth} + tokWidth);
                else lineStart = tokEnd;  // blanks at the head of a wrapped line are dropped
                i = tokEnd;
                continue;
            }
            if (lineHasContent && int64_t{lineWidth} + tokWidth > width) {
                emitLine();
                lineStart = i;
                lineEnd = i;
                lineWidth = contentWidth = 0;
                lineHasContent = false;
            }
            if (!lineHasContent) lineStart = i;
            if (tokWidth > width && !lineHasContent) {
                // A word wider than the line is broken between characters.
                size_t j = i;
                int w = 0;
                while (j < tokEnd) {
                    size_t len = CharLenAt(text, j);
                    int cw = widthOf(j, len);
                    if (w > 0 && int64_t{w} + cw > width) {
                        lines.push_back({lineStart, j - lineStart, w});
                        lineStart = j;
                        w = 0;
                    }
                    w = Saturate32(int64_t{w} + cw);
                    j += len;
                }
                lineEnd = tokEnd;
                lineWidth = contentWidth = w;
                lineHasContent = true;
                i = tokEnd;
                continue;
            }
            lineWidth = Saturate32(int64_t{lineWidth} + tokWidth);
            contentWidth = lineWidth;
            lineEnd = tokEnd;
            lineHasContent = true;
            i = tokEnd;
        }
        if (lineHasContent) emitLine();
        else lines.push_back({pstart, 0, 0});
    }
    return lines;
}

int DeviceContext::DrawText(const AnsiString& text, TRect& rect, unsigned flags) {
    AnsiString shown = text;
    if (flags & DT_SINGLELINE) shown.erase(std::remove_if(shown.begin(), shown.end(), [](char c) { return c == '\r' || c == '\n'; }), shown.end());
    std::vector<TextLine> lines = LayoutText(shown, rect.Width(), flags);
    const int lineHeight = LineHeight();
    const int total = lineHeight * static_cast<int>(lines.size());
    if (flags & DT_CALCRECT) {
        int widest = 0;
        for (const TextLine& l : lines) widest = std::max(widest, l.width);
        if ((flags & DT_SINGLELINE) || widest > rect.Width()) rect.Right = rect.Left + widest;
        rect.Bottom = rect.Top + total;
        return total;
    }
    if (!impl_->painter) return total;
    QPainter& p = *impl_->painter;
    int y = rect.Top;
    if (flags & DT_SINGLELINE) {
        if (flags & DT_VCENTER) y = rect.Top + (rect.Height() - lineHeight) / 2;
        else if (flags & DT_BOTTOM) y = rect.Bottom - lineHeight;
    }
    // Text that stays inside the rectangle needs no clip (a clip costs a path on paper).
    bool overflows = y < rect.Top || y + total > rect.Bottom;
    for (const TextLine& line : lines) overflows = overflows || line.width > rect.Width();
    const bool clip = overflows && !(flags & DT_NOCLIP);
    // Font and colour go on before the save, so the restore after a clipped text keeps them.
    impl_->ApplyTextState();
    const bool queue = impl_->textBatches > 0 && !clip;
    if (clip) {
        impl_->FlushText();
        p.save();
        p.setClipRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), Qt::IntersectClip);
    }
    const int ascent = impl_->state.face->Ascent();
    for (const TextLine& line : lines) {
        int x = rect.Left;
        if (flags & DT_CENTER) x = rect.Left + (rect.Width() - line.width) / 2;
        else if (flags & DT_RIGHT) x = rect.Right - line.width;
        if (line.length > 0) impl_->DrawLine(x, y + ascent, shown.data() + line.start, line.length, queue);
        y += lineHeight;
    }
    if (clip) p.restore();
    // The text's pen is on the painter: the context's pen goes back before the next line.
    impl_->penApplied = false;
    return total;
}

void DeviceContext::DrawBitmapStretched(int x, int y, int width, int height, const Bitmap& bitmap) {
    impl_->FlushText();
    if (!impl_->painter || width <= 0 || height <= 0) return;
    impl_->painter->drawImage(QRect(x, y, width, height), bitmap.impl().image);
}

void DeviceContext::SetIsotropicMapping(int logicalWidth, int logicalHeight, int deviceX, int deviceY,
                                        int deviceWidth, int deviceHeight) {
    if (logicalWidth <= 0 || logicalHeight <= 0) return;
    impl_->FlushText();
    double scale = std::min(static_cast<double>(deviceWidth) / logicalWidth,
                            static_cast<double>(deviceHeight) / logicalHeight);
    impl_->SetScale(scale);
    if (impl_->painter) {
        QTransform t;
        t.translate(deviceX, deviceY);
        t.scale(scale, scale);
        impl_->painter->setWorldTransform(t);
    }
}

void DeviceContext::ResetMapping() {
    impl_->FlushText();
    impl_->SetScale(1.0);
    if (impl_->painter) impl_->painter->resetTransform();
}

double DeviceContext::MappingScale() const { return impl_->state.scale; }
int DeviceContext::LogPixelsX() const { return impl_->dpi; }
int DeviceContext::LogPixelsY() const { return impl_->dpi; }
bool DeviceContext::IsPrinter() const { return impl_->printer; }

namespace {
class QtDeviceContext : public DeviceContext {
public:
    explicit QtDeviceContext(std::unique_ptr<Impl> impl) : DeviceContext(std::move(impl)) {}
};
}  // namespace

std::unique_ptr<DeviceContext> CreateScreenDC() {
    return std::make_unique<QtDeviceContext>(std::make_unique<DeviceContext::Impl>());
}

std::unique_ptr<DeviceContext> CreatePainterDC(QPainter& painter, int logicalDpi, bool printer) {
    auto impl = std::make_unique<DeviceContext::Impl>();
    impl->painter = &painter;
    impl->dpi = logicalDpi;
    impl->printer = printer;
    auto dc = std::make_unique<QtDeviceContext>(std::move(impl));
    dc->SelectPen(PS_SOLID, 0, RGB(0, 0, 0));
    dc->impl().EnsurePen();
    return dc;
}

QPainter* PainterOf(DeviceContext& dc) { return dc.impl().painter; }

}  // namespace plat
