#include <gtest/gtest.h>

#include <QFontInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <iconv.h>

#include <functional>
#include <numeric>
#include <optional>
#include <regex>

#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/print/printing.h"
#include "common/cups_queue.h"

namespace {

LOGFONT SongTi(int height) {
    LOGFONT lf{};
    lf.lfHeight = height;
    lf.lfWeight = 400;
    lf.lfCharSet = 1;
    SetFaceName(lf, G("宋体"));
    return lf;
}

std::vector<std::string> Lines(plat::DeviceContext& dc, const AnsiString& text, int width, unsigned flags) {
    std::vector<std::string> out;
    for (const plat::TextLine& l : dc.LayoutText(text, width, flags)) out.push_back(plat::FromGbk(text.substr(l.start, l.length)));
    return out;
}

// An A4 page drawn on the built-in PDF printer with the logical page mapped as a report's is,
// rendered back at 100 dpi.
QImage PrintedPage(const std::string& file, const std::function<void(plat::DeviceContext&)>& draw) {
    plat::JobSettings settings;
    const plat::PageGeometry g = plat::ComputePageGeometry(settings);
    auto job = plat::StartPdfJob(file, settings);
    plat::DeviceContext& dc = job->Canvas();
    dc.SetIsotropicMapping(794, 1123, 0, 0, g.printableWidth, g.printableHeight);
    dc.SetBkMode(plat::TRANSPARENT);
    draw(dc);
    job->Finish({});
    const std::string png = file + "-page";
    testing_support::RunCommand("pdftoppm -r 100 -png '" + file + "' '" + png + "' 2>&1");
    return QImage(QString::fromStdString(png + "-1.png"));
}

int DarkPixels(const QImage& image) {
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) dark += image.pixelColor(x, y).lightness() < 128;
    return dark;
}

}  // namespace

TEST(Gdi, SongTiMapsToInstalledUMing) {
    QFont font = plat::FontFromLogFont(SongTi(-12));
    EXPECT_EQ(QFontInfo(font).family(), "AR PL UMing CN");
    EXPECT_EQ(font.pixelSize(), 12);
}

// Templates are laid out for 宋体: at 9 points a Chinese character is one em (12 pixels) and an
// ASCII character half an em; its substitute must measure the same, on screen and on paper.
TEST(Gdi, SubstituteOf9PointSongTiMeasuresOneEmPerChineseAndHalfPerAsciiCharacter) {
    auto dc = plat::CreateScreenDC();
    dc->SelectFont(SongTi(-12));
    EXPECT_EQ(dc->GetTextExtent(G("华东办公设备公司")).cx, 96);
    EXPECT_EQ(dc->GetTextExtent("XS-2026-0001").cx, 72);
    EXPECT_EQ(dc->GetTextExtent("iW.m").cx, 24);
    EXPECT_EQ(dc->GetTextExtent(G("2026年12月")).cx, 6 * 6 + 2 * 12);
}

TEST(Gdi, FaceNameIsCutOnACharacterBoundary) {
    LOGFONT lf{};
    AnsiString longName(40, 'x');
    longName[30] = '\xBA';
    SetFaceName(lf, longName);
    EXPECT_EQ(FaceNameOf(lf).size(), 30u);  // the double-byte character at 30..31 would not fit
}

TEST(Gdi, WordBreakLikeAnEditControl) {
    auto dc = plat::CreateScreenDC();
    dc->SelectFont(SongTi(-12));
    const unsigned wrap = plat::DT_WORDBREAK | plat::DT_EDITCONTROL;
    int w = dc->GetTextExtent("abc").cx;
    // Breaks at blanks and drops the blank at the break.
    EXPECT_EQ(Lines(*dc, "abc abc", w + 2, wrap), (std::vector<std::string>{"abc", "abc"}));
    // Breaks inside a word longer than the line.
    EXPECT_EQ(Lines(*dc, "abcabc", w + 1, wrap), (std::vector<std::string>{"abc", "abc"}));
    // Breaks between double-byte characters.
    int han = dc->GetTextExtent(G("汉")).cx;
    EXPECT_EQ(Lines(*dc, G("汉字汉字"), 2 * han + 1, wrap), (std::vector<std::string>{"汉字", "汉字"}));
    // CR LF breaks; a trailing break starts no further line.
    EXPECT_EQ(Lines(*dc, "a\r\nb\r\n", 500, wrap), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Lines(*dc, "a\r\n\r\nb", 500, wrap), (std::vector<std::string>{"a", "", "b"}));
}

TEST(Gdi, CalcRectGivesHeightOfAllLines) {
    auto dc = plat::CreateScreenDC();
    dc->SelectFont(SongTi(-12));
    int lh = dc->LineHeight();
    EXPECT_GE(lh, 12);
    TRect r{0, 0, 1000, 65535};
    EXPECT_EQ(dc->DrawText("one\r\ntwo", r, plat::DT_WORDBREAK | plat::DT_CALCRECT), 2 * lh);
    EXPECT_EQ(r.Bottom, 2 * lh);
    TRect s{0, 0, 1000, 65535};
    dc->DrawText("one\r\ntwo", s, plat::DT_SINGLELINE | plat::DT_CALCRECT);
    EXPECT_EQ(s.Bottom, lh);
    // Character spacing widens every character.
    int plain = dc->GetTextExtent("abcd").cx;
    dc->SetTextCharacterExtra(3);
    EXPECT_EQ(dc->GetTextExtent("abcd").cx, plain + 12);
}

TEST(Gdi, DrawsTextAndLinesIntoAnImage) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        auto dc = plat::CreatePainterDC(painter, 96, false);
        dc->SelectPen(plat::PS_SOLID, 1, RGB(0, 0, 0));
        dc->MoveTo(0, 50);
        dc->LineTo(199, 50);
        dc->SelectFont(SongTi(-16));
        dc->SetBkMode(plat::TRANSPARENT);
        TRect r{10, 0, 190, 40};
        dc->DrawText(G("汉字"), r, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_CENTER);
        dc->FillRect(TRect{0, 80, 10, 90}, RGB(255, 0, 0));
    }
    EXPECT_EQ(image.pixelColor(100, 50), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(5, 85), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(10, 85), QColor(Qt::white));  // right edge is exclusive
    int dark = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x) dark += image.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(dark, 20);
}

// Text is painted with its own colour; lines drawn after it, by LineTo or DrawLines, take the
// pen the context holds, also across a restore.
TEST(Gdi, LinesAfterTextUseTheSelectedPen) {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        auto dc = plat::CreatePainterDC(painter, 96, false);
        dc->SelectPen(plat::PS_SOLID, 1, RGB(255, 0, 0));
        dc->SelectFont(SongTi(-16));
        dc->SetTextColor(RGB(0, 0, 255));
        TRect r{10, 0, 190, 40};
        dc->DrawText(G("汉字"), r, plat::DT_SINGLELINE | plat::DT_VCENTER | plat::DT_CENTER);
        dc->DrawLines({TLine{0, 50, 199, 50}, TLine{0, 60, 199, 60}});
        dc->SaveDC();
        dc->SelectPen(plat::PS_SOLID, 1, RGB(0, 128, 0));
        dc->DrawText(G("汉字"), r, plat::DT_SINGLELINE);
        dc->RestoreDC(-1);
        dc->MoveTo(0, 70);
        dc->LineTo(199, 70);
    }
    for (int y : {50, 60, 70}) EXPECT_EQ(image.pixelColor(100, y), QColor(Qt::red)) << y;
}

TEST(Gdi, IsotropicMappingUsesOneScale) {
    QImage image(400, 1000, QImage::Format_RGB32);
    QPainter painter(&image);
    auto dc = plat::CreatePainterDC(painter, 96, true);
    dc->SetIsotropicMapping(768, 1058, 0, 0, 400, 1000);
    EXPECT_DOUBLE_EQ(dc->MappingScale(), 400.0 / 768);
    EXPECT_TRUE(dc->IsPrinter());
}

// Character spacing: each printed character starts where the measured width of the text before
// it ends, at every mapping scale (zoomed screen, preview, printer resolution). The positions
// are read back from the PDF with pdftotext -bbox.
TEST(Gdi, CharacterSpacingPrintsWhereItIsMeasured) {
    QTemporaryDir dir;
    const std::string text = "HIJK";
    const int spacing = 12, left = 40, top = 100;
    for (double scale : {0.5, 1.0, 600.0 / 96}) {
        SCOPED_TRACE(scale);
        plat::JobSettings settings;  // A4 at 600 dots per inch, no margins
        const plat::PageGeometry g = plat::ComputePageGeometry(settings);
        const std::string file = (dir.path() + QString("/spacing-%1.pdf").arg(scale)).toStdString();
        std::vector<double> expected;  // logical x of each character
        {
            auto job = plat::StartPdfJob(file, settings);
            plat::DeviceContext& dc = job->Canvas();
            dc.SetIsotropicMapping(static_cast<int>(g.printableWidth / scale), static_cast<int>(g.printableHeight / scale),
                                   0, 0, g.printableWidth, g.printableHeight);
            dc.SelectFont(SongTi(-16));
            dc.SetTextCharacterExtra(spacing);
            TRect r{left, top, left + 400, top + 40};
            dc.DrawText(text, r, plat::DT_SINGLELINE | plat::DT_NOCLIP);
            for (size_t i = 0; i < text.size(); ++i)
                expected.push_back(left + dc.GetTextExtent(text.substr(0, i)).cx);
            job->Finish({});
        }
        const std::string bbox = testing_support::RunCommand("pdftotext -bbox '" + file + "' - 2>&1");
        std::vector<std::pair<std::string, double>> words;
        const std::regex word("<word xMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>");
        for (auto it = std::sregex_iterator(bbox.begin(), bbox.end(), word); it != std::sregex_iterator(); ++it)
            words.push_back({(*it)[2], std::stod((*it)[1]) * 600 / 72 / scale});  // points to logical pixels
        ASSERT_EQ(words.size(), text.size()) << bbox;
        for (size_t i = 0; i < text.size(); ++i) {
            EXPECT_EQ(words[i].first, text.substr(i, 1));
            EXPECT_NEAR(words[i].second, expected[i], 1.0) << "character " << i;
        }
    }
}

// A text is shaped once for measuring and drawing: its width is the one QFontMetrics gives, in
// every font and for texts that need care (blanks at either end, tabs, fallback glyphs), also
// after more texts than the shaping cache keeps have passed through it.
TEST(Gdi, MeasuredWidthsAreTheFontMetricsWidths) {
    auto dc = plat::CreateScreenDC();
    const std::vector<std::string> texts = {"abc", " lead", "trail  ", "  both  ", "1,234.56", "第1/20页", "本页合计",
                                            "合计 金额 ", "\tTab\tx", " ", "ü αβγ Жж ①", "壹万贰仟叁佰肆拾伍元陆角柒分",
                                            "商品名称21", "AV To Wa fi ffl", "ǎ ｆｉ （１）"};
    LOGFONT bold = SongTi(-21), underlined = SongTi(-13), blackFace = SongTi(16), kerned = SongTi(-15);
    bold.lfWeight = 700;
    underlined.lfUnderline = 1;
    SetFaceName(blackFace, G("黑体"));
    SetFaceName(kerned, "DejaVu Sans");
    for (const LOGFONT& lf : {SongTi(-12), bold, underlined, blackFace, kerned}) {
        dc->SelectFont(lf);
        const QFontMetrics metrics(plat::FontFromLogFont(lf));
        for (int round = 0; round < 2; ++round)
            for (const std::string& text : texts)
                EXPECT_EQ(dc->GetTextExtent(plat::ToGbk(text)).cx, metrics.horizontalAdvance(QString::fromStdString(text)))
                    << text << " at " << lf.lfHeight;
    }
    dc->SelectFont(SongTi(-12));
    const QFontMetrics metrics(plat::FontFromLogFont(SongTi(-12)));
    for (int i = 0; i < 5000; i += 7) {
        const std::string text = std::to_string(i * 37.11);
        ASSERT_EQ(dc->GetTextExtent(text).cx, metrics.horizontalAdvance(QString::fromStdString(text))) << text;
    }
}

namespace {

// Draws a text at r's top left through the context (in its encoded form), or, as the reference,
// straight through Qt's painter at the baseline the context uses.
void DrawTextEitherWay(plat::DeviceContext& dc, const LOGFONT& lf, const std::string& utf8, const AnsiString& encoded,
                       TRect r, bool direct) {
    if (!direct) {
        dc.DrawText(encoded, r, plat::DT_NOCLIP);
        return;
    }
    QPainter& p = *plat::PainterOf(dc);
    const QFont font = plat::FontFromLogFont(lf);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QPoint(r.Left, r.Top + QFontMetrics(font).ascent()), QString::fromStdString(utf8));
}

}  // namespace

// Text drawn by the context prints exactly as QPainter::drawText prints it at the same baseline:
// the same page rasters, for plain, bold, underlined, fallback and kerned texts at printer
// resolution, whether placed from the character map or shaped.
TEST(Gdi, DrawnTextPrintsAsQPainterDrawsIt) {
    QTemporaryDir dir;
    const std::vector<std::string> texts = {"XS-2026-0001", "  1,234.56  ", "第1/20页 合计", "ü αβγ Жж ①", "a\tb",
                                            "商品名称21", "AV To Wa fi ffl", "ǎ ｆｉ （１）"};
    LOGFONT bold = SongTi(-21), underlined = SongTi(-13), blackFace = SongTi(-14), kerned = SongTi(-15);
    bold.lfWeight = 700;
    underlined.lfUnderline = 1;
    SetFaceName(blackFace, G("黑体"));
    SetFaceName(kerned, "DejaVu Sans");
    const std::vector<LOGFONT> fonts = {SongTi(-12), bold, underlined, blackFace, kerned};
    auto print = [&](const std::string& name, bool direct) {
        return PrintedPage(dir.path().toStdString() + "/" + name, [&](plat::DeviceContext& dc) {
        int top = 20;
        for (const LOGFONT& lf : fonts) {
            dc.SelectFont(lf);
            for (const std::string& text : texts) {
                // Twice over: the second time from what the first one kept.
                for (int again = 0; again < 2; ++again) {
                    TRect r{37, top, 737, top + 26};
                    DrawTextEitherWay(dc, lf, text, plat::ToGbk(text), r, direct);
                }
                top += 26;
            }
        }
        });
    };
    const QImage drawn = print("drawn.pdf", false), reference = print("reference.pdf", true);
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(drawn.size(), reference.size());
    EXPECT_TRUE(drawn == reference);
    EXPECT_GT(DarkPixels(reference), 500);  // the texts are there
}

// Texts drawn in a batch reach the page as they do one by one: in their colours, under what is
// drawn after them (a fill, a line), clipped where they overflow their rectangle, across fonts,
// a change of mapping and a nested batch.
TEST(Gdi, TextsInABatchPrintAsDrawnOneByOne) {
    QTemporaryDir dir;
    LOGFONT bold = SongTi(-21), blackFace = SongTi(-14);
    bold.lfWeight = 700;
    SetFaceName(blackFace, G("黑体"));
    auto draw = [&](plat::DeviceContext& dc, bool batched) {
        std::optional<plat::TextBatch> batch;
        if (batched) batch.emplace(dc);
        int top = 20;
        auto text = [&](const LOGFONT& lf, COLORREF color, const char* utf8, int width = 700, unsigned flags = plat::DT_NOCLIP) {
            dc.SelectFont(lf);
            dc.SetTextColor(color);
            TRect r{37, top, 37 + width, top + 24};
            dc.DrawText(plat::ToGbk(utf8), r, flags);
            top += 26;
        };
        for (int round = 0; round < 2; ++round) {
            text(SongTi(-12), RGB(0, 0, 0), "31,876.80 商品名称21 500ml");
            text(SongTi(-12), RGB(200, 0, 0), "本页合计 1,234.56");
            text(bold, RGB(0, 0, 0), "销售单 第1/3页");
            text(blackFace, RGB(0, 0, 200), "客户 华东办公设备公司 AV To");
            dc.FillRect(TRect{37, top - 40, 120, top - 20}, RGB(230, 230, 230));  // covers part of the last two
            text(SongTi(-12), RGB(0, 0, 0), "一段超出格子宽度而被裁掉的文字 overflowing", 90, 0);
            dc.SelectPen(plat::PS_SOLID, 2, RGB(0, 0, 0));
            dc.MoveTo(30, top - 14);
            dc.LineTo(500, top - 14);  // through the text above
            {
                plat::TextBatch nested(dc);
                text(SongTi(-12), RGB(0, 120, 0), "嵌套 nested 12.50");
            }
            text(SongTi(-12), RGB(0, 0, 0), "after the nested batch 7.00");
            dc.SetIsotropicMapping(794, 1123, 10, 10, 700, 990);  // a second mapping for the second round
        }
    };
    const QImage batched = PrintedPage(dir.path().toStdString() + "/batched.pdf", [&](plat::DeviceContext& dc) { draw(dc, true); });
    const QImage direct = PrintedPage(dir.path().toStdString() + "/direct.pdf", [&](plat::DeviceContext& dc) { draw(dc, false); });
    ASSERT_FALSE(direct.isNull());
    ASSERT_EQ(batched.size(), direct.size());
    EXPECT_TRUE(batched == direct);
    EXPECT_GT(DarkPixels(direct), 500);
}

namespace {
// Characters GBK lacks reach the system as GB18030 four-byte sequences; this gives those bytes.
AnsiString Gb18030(const std::string& utf8) {
    iconv_t cd = iconv_open("GB18030", "UTF-8");
    std::string out(utf8.size() * 4, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size(), outLeft = out.size();
    char* at = out.data();
    const size_t done = iconv(cd, &in, &inLeft, &at, &outLeft);
    iconv_close(cd);
    EXPECT_NE(done, static_cast<size_t>(-1)) << utf8;
    out.resize(at - out.data());
    return out;
}
}  // namespace

// Texts with characters that shaping hides, joins or moves (a soft hyphen at the end or inside a
// word, joiners, variation selectors, combining marks, direction marks, a byte order mark) and
// their neighbours that it leaves alone are measured and printed as Qt's shaping gives them, in
// a font placed from its character map and in a kerned one.
TEST(Gdi, SpecialCharactersMeasureAndPrintAsShapingGives) {
    const std::vector<std::string> texts = {
        "单价\u00AD",     "Preis\u00AD",  "Ab\u00ADrech\u00ADnung", "\u00AD",        "a\u200Db\u200Cc",
        "a\u2060b\u200Bc", "\uFEFFabc",   "a\u200Eb\u200Fc",        "汉\uFE00字",     "x\uFE0Fy",
        "e\u0301a\u0308",  "a\u034Fb",    "a\u00A0b",               "a\u3164b",       "A\u2044B",
        "ab\u200B",       "ab\u200D",    "a\uFFFCb\uFFFDc",
    };
    LOGFONT kerned = SongTi(-15);
    SetFaceName(kerned, "DejaVu Sans");
    const std::vector<LOGFONT> fonts = {SongTi(-12), SongTi(-16), kerned};
    auto dc = plat::CreateScreenDC();
    for (const LOGFONT& lf : fonts) {
        dc->SelectFont(lf);
        const QFontMetrics metrics(plat::FontFromLogFont(lf));
        for (const std::string& text : texts)
            EXPECT_EQ(dc->GetTextExtent(Gb18030(text)).cx, metrics.horizontalAdvance(QString::fromStdString(text)))
                << text << " at " << lf.lfHeight;
    }
    QTemporaryDir dir;
    auto print = [&](const std::string& name, bool direct) {
        return PrintedPage(dir.path().toStdString() + "/" + name, [&](plat::DeviceContext& dc) {
            plat::TextBatch batch(dc);
            int top = 20;
            for (const LOGFONT& lf : fonts) {
                dc.SelectFont(lf);
                for (const std::string& text : texts) {
                    TRect r{37, top, 737, top + 22};
                    DrawTextEitherWay(dc, lf, text, Gb18030(text), r, direct);
                    top += 22;
                }
            }
        });
    };
    const QImage drawn = print("drawn.pdf", false), reference = print("reference.pdf", true);
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(drawn.size(), reference.size());
    EXPECT_TRUE(drawn == reference);
    EXPECT_GT(DarkPixels(reference), 500);
}

namespace {
// Along row y (and the rows next to it) of an image: the columns with ink, as runs of inked and
// blank columns between the first and the last inked one; and the most rows one column inks.
struct Stroke {
    std::vector<int> inked, blank;
    int thickness = 0;
};
Stroke StrokeAlong(const QImage& image, int y, int x1, int x2) {
    Stroke s;
    int first = -1, last = -1;
    std::vector<bool> ink(x2, false);
    for (int x = x1; x < x2; ++x) {
        int rows = 0;
        for (int dy = -4; dy <= 4; ++dy) rows += image.pixelColor(x, y + dy).lightness() < 224;
        ink[x] = rows > 0;
        s.thickness = std::max(s.thickness, rows);
        if (ink[x]) (first < 0 ? first : last) = x, last = x;
    }
    for (int x = first; first >= 0 && x <= last;) {
        int end = x;
        while (end <= last && ink[end] == ink[x]) ++end;
        (ink[x] ? s.inked : s.blank).push_back(end - x);
        x = end;
    }
    return s;
}
}  // namespace

// Dashed, dotted and dash-dot hairlines keep on paper the pattern they have on the screen at
// 96 dpi, scaled with the page as every other length: at 300 dpi the same number of gaps, each
// as long as the screen's scaled, and the line still a hairline.
TEST(Gdi, StyledHairlinesKeepTheirPatternOnPaper) {
    struct Case {
        int style;
        const char* name;
    } cases[] = {{plat::PS_DASH, "dash"}, {plat::PS_DOT, "dot"}, {plat::PS_DASHDOT, "dash-dot"},
                 {plat::PS_DASHDOTDOT, "dash-dot-dot"}};
    const int left = 100, right = 400, top = 100, step = 40;
    auto draw = [&](plat::DeviceContext& dc) {
        int y = top;
        for (const Case& c : cases) {
            dc.SelectPen(c.style, 0, RGB(0, 0, 0));
            dc.DrawLines({TLine{left, y, right, y}});
            y += step;
        }
    };
    QImage screen(500, 300, QImage::Format_RGB32);
    screen.fill(Qt::white);
    {
        QPainter painter(&screen);
        auto dc = plat::CreatePainterDC(painter, 96, false);
        draw(*dc);
    }
    QTemporaryDir dir;
    plat::JobSettings settings;  // A4 without margins: the logical page is the sheet at 96 dpi
    const plat::PageGeometry g = plat::ComputePageGeometry(settings);
    const std::string file = dir.path().toStdString() + "/styled.pdf";
    {
        auto job = plat::StartPdfJob(file, settings);
        job->Canvas().SetIsotropicMapping(794, 1123, 0, 0, g.printableWidth, g.printableHeight);
        draw(job->Canvas());
        job->Finish({});
    }
    testing_support::RunCommand("pdftoppm -r 300 -png '" + file + "' '" + file + "' 2>&1");
    const QImage paper(QString::fromStdString(file + "-1.png"));
    ASSERT_FALSE(paper.isNull());
    const double k = 300.0 / 96 * g.printableWidth / 794 / (600.0 / 96);  // paper pixels per logical one
    int y = top;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Stroke onScreen = StrokeAlong(screen, y, left - 2, right + 3);
        const Stroke onPaper = StrokeAlong(paper, static_cast<int>(y * k + 0.5), static_cast<int>((left - 2) * k),
                                           static_cast<int>((right + 3) * k));
        ASSERT_GT(onScreen.blank.size(), 20u);
        EXPECT_NEAR(static_cast<double>(onPaper.blank.size()), static_cast<double>(onScreen.blank.size()), 2);
        const double screenGap = static_cast<double>(std::accumulate(onScreen.blank.begin(), onScreen.blank.end(), 0)) / onScreen.blank.size();
        const double paperGap = onPaper.blank.empty() ? 0 : static_cast<double>(std::accumulate(onPaper.blank.begin(), onPaper.blank.end(), 0)) / onPaper.blank.size();
        EXPECT_NEAR(paperGap, screenGap * k, 1.5);
        EXPECT_LE(onPaper.thickness, 2);
        y += step;
    }
}
