/*
 * Tests report cells, lines and whole pages without any grid widget: default values and setter
 * ranges, required-height measurement, merged blocks and cell ownership, copying, painting into
 * images, picture paths, and pages printed to PDF and compared pixel by pixel. LineFixture builds
 * a line whose cells have measured minimum heights before the line height is computed. HanHeight
 * supplies the screen height of one glyph in the default font, and the height expectations are
 * built on it. Paint draws a single cell onto a white image through a 96 dpi painter device, in
 * screen or printer mode.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>

#include "engine/model/ReportCell.h"
#include "platform/base/files.h"
#include "platform/gdi/gdi_qt.h"
#include "platform/print/printing.h"
#include "common/cups_queue.h"

namespace {

// A line of one or more cells, laid out at top 0 (or the given top).
struct LineFixture {
    TReportLine line;
    // Creates the cells from x 0 across width times cells pixels. Each cell's RequiredHeight is
    // measured before UpdateLineHeight, so the line height starts from the measured cells.
    explicit LineFixture(int cells = 1, int width = 100, int top = 10) {
        line.LineTop = top;
        line.CreateLine(0, cells, width * cells);
        for (TReportCell* c : line.Cells) c->CalcMinHeight();
        line.UpdateLineHeight();
    }
    TReportCell& cell(int i = 0) { return *line.Cells[i]; }
};

// Measures one glyph on a screen device in the default cell font, so the expectations follow
// whatever font the system supplies.
int HanHeight() {
    auto dc = plat::CreateScreenDC();
    dc->SelectFont(TReportCell::DefaultFont());
    return dc->GetTextExtent(G("汉")).cy;
}

QImage Paint(TReportCell& cell, bool printing, int w = 120, int h = 60) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    auto dc = plat::CreatePainterDC(painter, 96, printing);
    cell.PaintCell(*dc, printing);
    return image;
}

}  // namespace

TEST(ReportCell, DefaultsAndDefaultFont) {
    TReportCell cell;
    EXPECT_EQ(cell.CellFont.lfHeight, -12);
    EXPECT_EQ(cell.CellFont.lfWeight, 400);
    EXPECT_EQ(cell.CellFont.lfCharSet, 1);
    EXPECT_EQ(cell.CellFont.lfOutPrecision, 4);
    EXPECT_EQ(FaceNameOf(cell.CellFont), G("宋体"));
    EXPECT_EQ(cell.NumberFormat, -1);
    EXPECT_EQ(cell.VertAlign, 1);
    EXPECT_EQ(cell.TextInset, 5);
    EXPECT_EQ(cell.BackColor, RGB(255, 255, 255));
    EXPECT_EQ(cell.GetCellHeight(), 0);  // no line yet
}

// Widths below 10, negative ones included, are stored as 10. Both SetTextInset calls leave the
// inset at 5, the second one even though the field had been set to 3 directly.
TEST(ReportCell, Setters) {
    TReportCell cell;
    struct {
        int in, stored;
    } widths[] = {{3, 10}, {10, 10}, {11, 11}, {-5, 10}};
    for (auto w : widths) {
        cell.SetCellWidth(w.in);
        EXPECT_EQ(cell.CellWidth, w.stored) << w.in;
    }
    cell.SetTextInset(7);
    EXPECT_EQ(cell.TextInset, 5);
    cell.TextInset = 3;  // as a loader could leave it before passing the stored value
    cell.SetTextInset(9);
    EXPECT_EQ(cell.TextInset, 5);
}

TEST(ReportCell, RequiredHeights) {
    const int han = HanHeight();
    LineFixture a;
    EXPECT_EQ(a.cell().RequiredHeight, han + 1 + 1 + 2);  // empty text measured as 汉

    a.cell().SetCellText("abc");
    const int plain = a.cell().RequiredHeight;
    a.cell().SetCellText("abc\r\n");
    EXPECT_EQ(a.cell().RequiredHeight, plain + han) << "a trailing line break counts as one more line";

    LineFixture narrow(1, 10);
    narrow.cell().SetTopLineWidth(2);
    EXPECT_EQ(narrow.cell().RequiredHeight, 2 + 18 + 1);

    // Wrapping needs both the template setting and the cell's flag.
    LineFixture wrap(1, 40);
    wrap.cell().SetCellText(G("汉字汉字汉字汉字"));
    const int single = wrap.cell().RequiredHeight;
    wrap.cell().CellWrap = true;
    // The global value is saved so that the final check can prove the scoped switches restored it.
    const bool before = WrapEnabled;
    {
        TScopedWrapEnabled on(true);
        {
            TScopedWrapEnabled off(false);
            EXPECT_FALSE(WrapEnabled);
        }
        EXPECT_TRUE(WrapEnabled) << "an inner switch puts the outer value back";
        // The measurement is taken while wrapping is on, so the 40-pixel cell needs more height
        // than its single-line text did.
        wrap.cell().CalcMinHeight();
    }
    EXPECT_GT(wrap.cell().RequiredHeight, single);
    EXPECT_EQ(WrapEnabled, before);
}

// A DragHeight above the measured need sets the line height. One below it is ignored, and the need
// wins.
TEST(ReportCell, UserHeightOnlyEnlarges) {
    LineFixture f;
    const int need = f.cell().RequiredHeight;
    f.line.SetDragHeight(need + 15);
    f.line.UpdateLineHeight();
    EXPECT_EQ(f.line.GetLineHeight(), need + 15);
    f.line.SetDragHeight(5);
    f.line.UpdateLineHeight();
    EXPECT_EQ(f.line.GetLineHeight(), need);
}

TEST(ReportCell, MergedBlockRectAndBottomSlaveGrowth) {
    // Three lines of heights 20, 30 and 25 with one cell each.
    LineFixture l1(1, 100, 0), l2(1, 100, 20), l3(1, 100, 50);
    l1.line.LineHeight = 20;
    l2.line.LineHeight = 30;
    l3.line.LineHeight = 25;
    TReportCell& master = l1.cell();
    master.AddOwnedCell(&l2.cell());
    master.AddOwnedCell(&l3.cell());
    master.CalcCellRect();
    // The master's rectangle spans all three lines: 20 + 30 + 25 = 75.
    EXPECT_EQ(master.CellRect.Bottom - master.CellRect.Top, 75);

    master.MergedHeight = 100;
    // The slave's own line height is recomputed from its cells (B = 20) during the pass, so
    // set the line heights through user heights that survive UpdateLineHeight.
    l1.line.SetDragHeight(20);
    l2.line.SetDragHeight(30);
    l3.line.SetDragHeight(25);
    l3.cell().CalcMinHeight();
    // The merged height of 100 is 25 more than the three lines' 75, and the bottom slave adds that
    // 25 to its own line's 25. The middle slave keeps only its border and text need.
    EXPECT_EQ(l3.cell().RequiredHeight, 25 + 25);
    l2.cell().CalcMinHeight();
    EXPECT_EQ(l2.cell().RequiredHeight, l2.cell().TopLineWidth + 18 + l2.cell().BottomLineWidth);
}

// Merging appends the slave's text to the master's and empties the slave, and adding the same
// slave twice keeps a single entry. Adding m2, itself a master of two cells from another line,
// gives m all of them plus m2: s, m2 and the two b cells make 4.
TEST(ReportCell, AddOwnedCellRules) {
    LineFixture a(3);
    TReportCell& m = a.cell(0);
    TReportCell& s = a.cell(1);
    TReportCell& m2 = a.cell(2);
    m.SetCellText("A");
    s.SetCellText("B");
    m.AddOwnedCell(&s);
    EXPECT_EQ(m.CellText, "AB");
    EXPECT_EQ(s.CellText, "");
    EXPECT_EQ(s.OwnerCell, &m);
    m.AddOwnedCell(&s);  // already a slave: nothing changes
    EXPECT_EQ(m.OwnedCellCount(), 1);

    LineFixture b(2);
    m2.AddOwnedCell(&b.cell(0));
    m2.AddOwnedCell(&b.cell(1));
    m.AddOwnedCell(&m2);  // a master's slaves move over
    EXPECT_EQ(m.OwnedCellCount(), 4);
    EXPECT_EQ(m2.OwnedCellCount(), 0);
    EXPECT_EQ(b.cell(0).OwnerCell, &m);
    EXPECT_EQ(b.cell(1).OwnerCell, &m);
    m.RemoveAllOwnedCells();
    for (TReportCell* c : {&s, &m2, &b.cell(0), &b.cell(1)}) EXPECT_EQ(c->OwnerCell, nullptr);
}

// CopyCell with false copies the number format but not the border style, wrap, spacing, expression
// or text. AssignCell copies those as well but still leaves the text empty.
TEST(ReportCell, CopyRules) {
    LineFixture f(2);
    TReportCell& src = f.cell(0);
    src.LeftLineStyle = 2;
    src.CellWrap = true;
    src.CharSpacing = 2;
    src.CellExpression = "*2";
    src.CellText = "text";
    src.NumberFormat = 3;

    TReportCell copy;
    copy.CopyCell(&src, false);
    EXPECT_EQ(copy.LeftLineStyle, 0);
    EXPECT_FALSE(copy.CellWrap);
    EXPECT_EQ(copy.CharSpacing, 0);
    EXPECT_EQ(copy.CellExpression, "");
    EXPECT_EQ(copy.CellText, "");
    EXPECT_EQ(copy.NumberFormat, 3);

    TReportCell full;
    full.AssignCell(&src);
    EXPECT_EQ(full.LeftLineStyle, 2);
    EXPECT_TRUE(full.CellWrap);
    EXPECT_EQ(full.CharSpacing, 2);
    EXPECT_EQ(full.CellExpression, "*2");
    EXPECT_EQ(full.CellText, "");

    // Copies of a slave join its master: beside it, or at the end.
    TReportCell& slave = f.cell(1);
    src.AddOwnedCell(&slave);
    TReportCell extra1, beside;
    extra1.CopyCell(&slave, false);
    beside.AssignCell(&slave);
    ASSERT_EQ(src.OwnedCellCount(), 3);
    // AssignCell puts its copy just before the slave in the master's list; CopyCell puts its copy
    // at the end.
    EXPECT_EQ(src.OwnedCells[0], &beside);
    EXPECT_EQ(src.OwnedCells[1], &slave);
    EXPECT_EQ(src.OwnedCells[2], &extra1);
    src.RemoveAllOwnedCells();
}

// Painting turns a styled left border into a hairline by storing width 0 in the cell itself.
TEST(ReportCell, StyledBordersBecomeHairlinesWhenPainted) {
    LineFixture f;
    f.cell().SetLeftLineStyle(1);
    f.cell().SetLeftLineWidth(3);
    Paint(f.cell(), false);
    EXPECT_EQ(f.cell().LeftLineWidth, 0);
}

TEST(ReportCell, InvisibleBordersGreyOnScreenAbsentOnPrinter) {
    LineFixture f(1, 100, 10);
    TReportCell& c = f.cell();
    c.SetRightLine(false);
    c.CalcCellRect();
    const int x = c.CellRect.Right, y = (c.CellRect.Top + c.CellRect.Bottom) / 2;
    EXPECT_EQ(Paint(c, false).pixelColor(x, y), QColor(192, 192, 192));
    EXPECT_EQ(Paint(c, true).pixelColor(x, y), QColor(Qt::white));
    // A visible left border is black in both.
    EXPECT_EQ(Paint(c, true).pixelColor(c.CellRect.Left, y), QColor(Qt::black));
}

// DragHeight 40 gives a 100 by 40 cell at the origin. On the diagonal at x 50, y = 1 + 49 * 38 /
// 98 = 1 + 19 = 20, and that pixel must be black. (80,5) shows the blue background, and (110,5),
// beyond the 100-pixel cell, shows the image's white.
TEST(ReportCell, DiagonalsAndBackground) {
    LineFixture f(1, 100, 0);
    TReportCell& c = f.cell();
    f.line.SetDragHeight(40);
    f.line.UpdateLineHeight();
    c.CalcCellRect();
    c.Diagonals = 0x1;
    c.SetBackColor(RGB(0, 0, 255));
    QImage img = Paint(c, true);
    // On the diagonal from (1,1) to (99,39): point at x = 50.
    const int y = 1 + (50 - 1) * 38 / 98;
    EXPECT_EQ(img.pixelColor(50, y), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(80, 5), QColor(0, 0, 255));
    EXPECT_EQ(img.pixelColor(110, 5), QColor(Qt::white));
}

TEST(ReportCell, TextIsDrawnInsideTheCell) {
    LineFixture f(1, 100, 0);
    f.cell().SetCellText(G("合计"));
    f.line.UpdateLineHeight();
    f.cell().CalcCellRect();
    QImage img = Paint(f.cell(), true);
    int dark = 0;
    // The scan stays two pixels inside the cell so that borders are not counted; more than 10 dark
    // pixels show that the text was drawn.
    for (int y = 2; y < f.cell().CellRect.Bottom - 1; ++y)
        for (int x = 2; x < 98; ++x) dark += img.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(dark, 10);
}

TEST(ReportCell, PicturePathMustStayInsideTheModuleFolder) {
    struct {
        const char* path;
        bool allowed;
    } cases[] = {
        {"logo.bmp", true},        {"img\\logo.bmp", true},     {"/etc/logo.bmp", false},
        {"C:\\logo.bmp", false},   {"..\\logo.bmp", false},     {"img/../../x.bmp", false},
        {"", false},
    };
    // Relative paths with either separator are allowed. Absolute Unix paths, drive paths, any ".."
    // that climbs out, and the empty path are refused.
    for (auto& c : cases) {
        TReportCell cell;
        cell.PicturePath = c.path;
        EXPECT_EQ(cell.PictureInsideModule(), c.allowed) << c.path;
    }
}

TEST(ReportCell, PictureIsStretchedOverTheCell) {
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(Qt::red);
    // The 4 by 4 red bitmap is written into the module folder and found by its bare name. It is
    // stretched over the cell, so a point well inside the 100-pixel cell is red.
    ASSERT_TRUE(red.save(QString::fromStdString(plat::JoinPath(plat::ModuleFolder(), "red.bmp")), "BMP"));
    LineFixture f(1, 100, 0);
    f.cell().PicturePath = "red.bmp";
    f.cell().CalcCellRect();
    QImage img = Paint(f.cell(), true);
    EXPECT_EQ(img.pixelColor(50, 5), QColor(Qt::red));
}

TEST(ReportLine, CreateLineWidths) {
    TReportLine line;
    // 617 pixels over three cells come out as 206 each, so the lefts step 76, 282, 488. Asking for
    // zero cells still makes one.
    line.CreateLine(76, 3, 617);
    ASSERT_EQ(line.CellCount(), 3);
    EXPECT_EQ(line.Cells[0]->CellLeft, 76);
    EXPECT_EQ(line.Cells[1]->CellLeft, 282);
    EXPECT_EQ(line.Cells[2]->CellLeft, 488);
    for (TReportCell* c : line.Cells) EXPECT_EQ(c->CellWidth, 206);
    TReportLine one;
    one.CreateLine(0, 0, 100);
    EXPECT_EQ(one.CellCount(), 1);
}

// A page of bordered cells shares its edges: each is stroked once, rows and columns as long
// segments, and the printed page is the very same as when every cell strokes its four edges.
TEST(ReportPage, SharedEdgesPrintAsEveryCellsOwnEdges) {
    // Builds three lines of four 100-pixel cells stacked from y 40, with text in one cell and a
    // diagonal in another. Both PDFs are written into a temporary folder that is removed with the
    // test.
    QTemporaryDir dir;
    TOwnedList<TReportLine> lines;
    for (int i = 0; i < 3; ++i) {
        TReportLine& line = *lines.push_back(std::make_unique<TReportLine>());
        line.CreateLine(30, 4, 400);
        for (TReportCell* c : line.Cells) c->CalcMinHeight();
        line.UpdateLineHeight();
        line.SetLineTop(40 + i * line.GetLineHeight());
        for (TReportCell* c : line.Cells) c->CalcCellRect();
    }
    lines[1]->Cells[2]->SetCellText(G("合计"));
    lines[2]->Cells[1]->Diagonals = 0x1;
    auto print = [&](const char* name, bool cellByCell) {
        plat::JobSettings settings;
        const plat::PageGeometry g = plat::ComputePageGeometry(settings);
        const QString file = dir.path() + "/" + name;
        auto job = plat::StartPdfJob(file.toStdString(), settings);
        if (cellByCell) {
            // What the page looked like with each cell's four edges and its diagonal in the
            // one call of their pen, shared edges twice.
            plat::DeviceContext& dc = job->Canvas();
            // This is the same logical 794 by 1123 mapping onto the printable area that PaintPage
            // receives below, so both PDFs share coordinates.
            dc.SetIsotropicMapping(794, 1123, 0, 0, g.printableWidth, g.printableHeight);
            std::vector<TLine> edges;
            for (TReportLine* line : lines)
                for (TReportCell* c : line->Cells) {
                    const TRect& r = c->CellRect;
                    edges.push_back({r.Left, r.Top, r.Left, r.Bottom});
                    edges.push_back({r.Left, r.Top, r.Right, r.Top});
                    edges.push_back({r.Right, r.Top, r.Right, r.Bottom});
                    edges.push_back({r.Left, r.Bottom, r.Right, r.Bottom});
                    // The diagonal is inset by one pixel at each end, so that the reference page
                    // can equal the painted one.
                    if (c->Diagonals) edges.push_back({r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1});
                }
            dc.SelectPen(plat::PS_SOLID, 1, RGB(0, 0, 0));
            dc.DrawLines(edges);
            TReportCell& text = *lines[1]->Cells[2];
            TRect textRect = text.TextRect;
            dc.SelectFont(text.CellFont);
            dc.SetBkMode(plat::TRANSPARENT);
            // Maps HorzAlign 1 to centred, 2 to right-aligned, and any other value to left-aligned
            // DrawText flags.
            const unsigned align = text.HorzAlign == 1 ? unsigned{plat::DT_CENTER} : text.HorzAlign == 2 ? unsigned{plat::DT_RIGHT} : 0u;
            dc.DrawText(text.CellText, textRect,
                        plat::DT_EDITCONTROL | plat::DT_WORDBREAK | plat::DT_SINGLELINE | plat::DT_VCENTER | align);
        } else {
            PaintPage(job->Canvas(), lines, 794, 1123, g.printableWidth, g.printableHeight);
        }
        job->Finish({});
        // pdftoppm rasterizes at 100 dpi and appends -1 for page one to the given prefix, which is
        // why the image is read from the file name plus -1.png.
        testing_support::RunCommand("pdftoppm -r 100 -png '" + file.toStdString() + "' '" + file.toStdString() + "' 2>&1");
        return std::make_pair(QImage(file + "-1.png"), QFileInfo(file).size());
    };
    const auto [reference, referenceSize] = print("cells.pdf", true);
    const auto [page, pageSize] = print("page.pdf", false);
    ASSERT_FALSE(reference.isNull());
    EXPECT_TRUE(page == reference);
    EXPECT_LT(pageSize, referenceSize);  // fewer segments
    int dark = 0;
    for (int y = 0; y < reference.height(); ++y)
        for (int x = 0; x < reference.width(); ++x) dark += reference.pixelColor(x, y).lightness() < 128;
    EXPECT_GT(dark, 2000);  // the grid is there
}

// A cell paints its diagonals before its text, so where the two cross the text is on top: a
// slashed header or a crossed-out amount stays legible. The same on a page, whose strokes and
// texts reach the painter in batches, among cells with and without diagonals, and for a cell
// painted alone.
TEST(ReportPage, TextLiesOverTheDiagonals) {
    TOwnedList<TReportLine> lines;
    TReportLine& line = *lines.push_back(std::make_unique<TReportLine>());
    // One line of three 120-pixel cells, each 60 high, with large centred red text; the middle one
    // is the crossed cell.
    line.CreateLine(10, 3, 360);
    line.SetDragHeight(60);
    for (TReportCell* c : line.Cells) {
        LOGFONT font = c->CellFont;
        font.lfHeight = -40;
        c->SetCellFont(font);
        c->HorzAlign = 1;
        c->SetTextColor(RGB(255, 0, 0));
        c->SetCellText(G("■■"));
    }
    line.UpdateLineHeight();
    line.SetLineTop(10);
    for (TReportCell* c : line.Cells) c->CalcCellRect();
    TReportCell& crossed = *line.Cells[1];
    // The 400 by 100 logical page maps onto the 800 by 200 image, so cell coordinates are doubled
    // when pixels are scanned.
    const double scale = 2;
    auto page = [&](bool alone) {
        QImage image(800, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        auto dc = plat::CreatePainterDC(painter, 96, true);
        if (alone) {
            dc->SetIsotropicMapping(400, 100, 0, 0, 800, 200);
            crossed.PaintCell(*dc, true);
        } else {
            PaintPage(*dc, lines, 400, 100, 800, 200);
        }
        return image;
    };
    // For the whole page and for the lone cell, three images are rendered: text only, diagonals
    // only with the text cleared, and both. Every pixel where the text is red and a diagonal is
    // black must stay red in the combined image. The scan keeps 4 pixels inside the cell to avoid
    // its borders.
    for (bool alone : {false, true}) {
        SCOPED_TRACE(alone ? "cell alone" : "page");
        crossed.Diagonals = 0;
        const QImage text = page(alone);
        crossed.Diagonals = 0x1 | 0x100 | 0x4;
        const AnsiString saved = crossed.CellText;
        crossed.CellText.clear();
        const QImage diagonals = page(alone);
        // The text is put back so that the third image paints both the text and the diagonals.
        crossed.CellText = saved;
        const QImage both = page(alone);
        int crossings = 0, onTop = 0;
        for (int y = static_cast<int>(crossed.CellRect.Top * scale) + 4; y < crossed.CellRect.Bottom * scale - 4; ++y)
            for (int x = static_cast<int>(crossed.CellRect.Left * scale) + 4; x < crossed.CellRect.Right * scale - 4; ++x)
                if (text.pixelColor(x, y) == QColor(Qt::red) && diagonals.pixelColor(x, y) == QColor(Qt::black)) {
                    ++crossings;
                    onTop += both.pixelColor(x, y) == QColor(Qt::red);
                }
        EXPECT_GT(crossings, 50);
        EXPECT_EQ(onTop, crossings);
    }
}
