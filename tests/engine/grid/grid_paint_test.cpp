// Painting into an image: page outline, margin marks, cells, selection and hover frame, at
// 100 % and 50 %, in the designer and in the preview.
#include "grid_support.h"

using grid_test::GridTest;

namespace {

QImage Render(TReportControl& grid) {
    QImage image(grid.size(), QImage::Format_RGB32);
    image.fill(Qt::red);
    grid.render(&image);
    return image;
}

QRgb Pixel(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

constexpr QRgb kWhite = 0xFFFFFF, kBlack = 0x000000, kMarkGrey = 0x808080, kBorderGrey = 0xC0C0C0;

// A point inside the cell's rectangle that its text and borders do not reach.
TPoint Blank(const TReportCell* c) { return TPoint{c->CellRect.Right - 4, c->CellRect.Top + 3}; }

}  // namespace

TEST_F(GridTest, PaintsPageMarksCellsAndSelection) {
    NoPrinters();
    grid->NewTable(3, 2);
    At(1, 2)->SetRightLine(false);
    grid->AddSelectedCell(At(0, 1));
    const QImage image = Render(*grid);
    EXPECT_EQ(Pixel(image, 0, 500), kBlack);        // page outline
    EXPECT_EQ(Pixel(image, 767, 500), kBlack);
    EXPECT_EQ(Pixel(image, 76 - 10, 76), kMarkGrey);  // corner marks point away from the page
    EXPECT_EQ(Pixel(image, 76, 76 - 10), kMarkGrey);
    EXPECT_EQ(Pixel(image, 768 - 76 + 10, 1058 - 76), kMarkGrey);
    EXPECT_EQ(Pixel(image, 76 + 10, 76 + 10 - 20), kWhite);

    const TReportCell* selected = At(0, 1);
    const TReportCell* plain = At(0, 0);
    EXPECT_EQ(Pixel(image, Blank(selected).X, Blank(selected).Y), kBlack);  // inverted
    EXPECT_EQ(Pixel(image, Blank(plain).X, Blank(plain).Y), kWhite);
    EXPECT_EQ(Pixel(image, plain->CellRect.Left, plain->CellRect.Top + 5), kBlack);  // left border

    const TReportCell* open = At(1, 2);
    const int midY = (open->CellRect.Top + open->CellRect.Bottom) / 2;
    EXPECT_EQ(Pixel(image, open->CellRect.Right, midY), kBorderGrey);  // invisible border marked

    // The preview paints as the printer: no grey marks, no selection.
    grid->PreviewMode = true;
    const QImage preview = Render(*grid);
    EXPECT_EQ(Pixel(preview, open->CellRect.Right, midY), kWhite);
    EXPECT_EQ(Pixel(preview, Blank(selected).X, Blank(selected).Y), kWhite);
    EXPECT_EQ(Pixel(preview, plain->CellRect.Left, plain->CellRect.Top + 5), kBlack);
}

TEST_F(GridTest, PaintsAtHalfSize) {
    NoPrinters();
    grid->NewTable(3, 2);
    grid->AddSelectedCell(At(1, 1));
    grid->SetZoom(50);
    ASSERT_EQ(grid->size(), QSize(384, 529));
    const QImage image = Render(*grid);
    EXPECT_EQ(Pixel(image, 38 - 6, 38), kMarkGrey);
    EXPECT_EQ(Pixel(image, 38, 38 - 6), kMarkGrey);
    EXPECT_EQ(Pixel(image, 0, 200), kBlack);  // the page outline
    const TReportCell* selected = At(1, 1);
    const TReportCell* plain = At(1, 0);
    auto half = [](TPoint p) { return TPoint{p.X / 2, p.Y / 2}; };
    const TPoint s = half(TPoint{(selected->CellRect.Left + selected->CellRect.Right) / 2, selected->CellRect.Top + 4});
    const TPoint q = half(TPoint{plain->CellRect.Left + 40, plain->CellRect.Top + 4});
    EXPECT_EQ(Pixel(image, s.X, s.Y), kBlack);
    EXPECT_EQ(Pixel(image, q.X, q.Y), kWhite);
    // Nothing of the selection lies outside its cell.
    EXPECT_EQ(Pixel(image, selected->CellRect.Right / 2 + 3, s.Y), kWhite);
}

TEST_F(GridTest, UpdateAreaIsTakenIntoPageUnits) {
    NoPrinters();
    grid->NewTable(3, 2);
    grid->SetZoom(200);
    // At 200 % the client area (560..600, 150..200) is the page area (280..300, 75..100), where
    // the second cell of the first line begins.
    const TReportCell* cell = At(0, 1);
    ASSERT_EQ(cell->CellRect.Left, 290);
    QImage image(grid->size(), QImage::Format_RGB32);
    image.fill(Qt::red);
    grid->render(&image, QPoint(560, 150), QRegion(560, 150, 40, 50));
    bool border = false;
    for (int x = 578; x <= 582; ++x) border = border || Pixel(image, x, 170) == kBlack;
    EXPECT_TRUE(border);
    EXPECT_EQ(Pixel(image, 590, 170), kWhite);
    EXPECT_EQ(Pixel(image, 620, 170), 0xFF0000u);  // outside the area
}
