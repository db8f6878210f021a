// Mouse scenarios on the offscreen platform: edge drags, rubber band, lock-grid selection,
// zoom, the in-place editor, the context menu, and cells freed under the mouse state.
#include <QContextMenuEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTest>

#include "grid_support.h"
#include "platform/base/errors.h"

using grid_test::GridTest;

namespace {

// Converts the engine's point type to Qt's for the QTest calls.
QPoint Q(TPoint p) { return QPoint(p.X, p.Y); }
// Halves the cell rectangle with integer division; tests press here to stay well away from the
// edges that start drags.
TPoint Centre(const TReportCell* c) {
    return TPoint{(c->CellRect.Left + c->CellRect.Right) / 2, (c->CellRect.Top + c->CellRect.Bottom) / 2};
}

// Fixture over a 3 by 3 table on the printerless 768 by 1058 page, shown and exposed so that mouse
// events reach it. Every OnMouseDown is logged in downs with its button, shift state, position and
// the selection count at that moment. Tests use this log to check whether the grid reported a
// press, and when.
class GridMouseTest : public GridTest {
protected:
    void SetUp() override {
        GridTest::SetUp();
        NoPrinters();
        grid->NewTable(3, 3);
        grid->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(grid.get()));
        grid->OnMouseDown = [this](TReportControl*, TMouseButton b, TShiftState s, int x, int y) {
            downs.push_back({b, s, x, y, grid->SelectedCellCount()});
        };
    }
    void Press(QPoint p, Qt::KeyboardModifiers m = {}) { QTest::mousePress(grid.get(), Qt::LeftButton, m, p); }
    void Move(QPoint p) { QTest::mouseMove(grid.get(), p); }
    // A move with the left button held and modifier keys down.
    void MoveHolding(QPoint p, Qt::KeyboardModifiers m) {
        // QTest::mouseMove carries neither held buttons nor modifiers, so the event is built here:
        // no button changes, the left one is reported as held, and m is passed as the modifiers.
        QMouseEvent event(QEvent::MouseMove, QPointF(p), QPointF(grid->mapToGlobal(p)), Qt::NoButton,
                          Qt::LeftButton, m);
        QApplication::sendEvent(grid.get(), &event);
    }
    void Release(QPoint p, Qt::KeyboardModifiers m = {}) {
        QTest::mouseRelease(grid.get(), Qt::LeftButton, m, p);
    }
    void Click(QPoint p, Qt::KeyboardModifiers m = {}) {
        Press(p, m);
        Release(p, m);
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers m = {}) {
        Press(from, m);
        Move(to);
        Release(to, m);
    }
    void ContextMenuAt(QPoint p) {
        // Sends a mouse-reason context menu event straight to the grid, with the global position
        // taken from mapToGlobal.
        QContextMenuEvent event(QContextMenuEvent::Mouse, p, grid->mapToGlobal(p));
        QApplication::sendEvent(grid.get(), &event);
    }

    struct Down {
        TMouseButton button;
        TShiftState shift;
        int x, y;
        int selected;  // cells selected when the event came
    };
    std::vector<Down> downs;
};

}  // namespace

TEST_F(GridMouseTest, BottomEdgeIsCaughtWithinThreePixels) {
    TReportCell* cell = At(0, 0);
    TReportLine* line = grid->Printlines[0];
    const int32_t bottom = cell->CellRect.Bottom;
    // Four pixels above the edge: a selection.
    Click(QPoint(100, bottom - 4));
    EXPECT_EQ(grid->SelectedCells, std::vector<TReportCell*>{cell});
    EXPECT_EQ(line->DragHeight, 0);
    // Three pixels above: the line-height drag.
    grid->ClearSelection();
    Drag(QPoint(100, bottom - 3), QPoint(100, bottom + 20));
    EXPECT_EQ(line->DragHeight, bottom + 20 - line->LineTop);
    EXPECT_EQ(line->GetLineHeight(), bottom + 20 - line->LineTop);
    EXPECT_EQ(grid->Printlines[1]->LineTop, bottom + 20);
    EXPECT_EQ(grid->SelectedCellCount(), 0);
    // The event comes when the press is over, with the press position.
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[1].button, mbLeft);
    EXPECT_EQ(downs[1].shift, ssLeft);
    EXPECT_EQ(downs[1].y, bottom - 3);
    // Near both edges the bottom edge wins; it never goes above the line top + 5.
    const TReportCell* corner = At(1, 0);
    Drag(QPoint(corner->CellRect.Right - 1, corner->CellRect.Bottom - 1), QPoint(corner->CellRect.Right - 1, 0));
    EXPECT_EQ(grid->Printlines[1]->DragHeight, 5);
    // The unchanged width of 214 shows that the right edge was not taken.
    EXPECT_EQ(corner->CellWidth, 214);
}

// With no selection, a right-edge drag moves the boundary in all three lines. Dragging 30 pixels
// right turns 214, 214, 214 into 244, 184, 214, so the line total of 642 and the line's right edge
// at 76 + 642 are kept.
TEST_F(GridMouseTest, RightEdgeMovesTheWholeColumnBoundary) {
    const int32_t right = At(0, 0)->CellRect.Right;
    const int y = Centre(At(1, 0)).Y;
    Drag(QPoint(right - 2, y), QPoint(right + 30, y));
    for (int l = 0; l < 3; ++l) {
        EXPECT_EQ(Widths(l), (std::vector<int32_t>{244, 184, 214})) << l;
        EXPECT_EQ(grid->Printlines[l]->LineRect.Right, 76 + 642);
    }
    // The edge stays 10 pixels inside the cell and its right neighbour.
    Drag(QPoint(right + 28, y), QPoint(0, y));
    EXPECT_EQ(Widths(0)[0], 10);
    // The edge now sits 10 pixels from the line start. Dragging it far right stops when the second
    // cell reaches 10, giving 418, 10, 214, which still add up to 642.
    Drag(QPoint(At(0, 0)->CellRect.Right - 1, y), QPoint(760, y));
    EXPECT_EQ(Widths(1), (std::vector<int32_t>{418, 10, 214}));
}

TEST_F(GridMouseTest, RightEdgeOfASelectedCellMovesOnlyItsLines) {
    grid->AddSelectedCell(At(1, 0));
    const int32_t right = At(1, 0)->CellRect.Right;
    Drag(QPoint(right - 1, Centre(At(1, 0)).Y), QPoint(right - 50, Centre(At(1, 0)).Y));
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{214, 214, 214}));
    EXPECT_EQ(Widths(1), (std::vector<int32_t>{164, 264, 214}));
    EXPECT_EQ(Widths(2), (std::vector<int32_t>{214, 214, 214}));
    EXPECT_EQ(grid->SelectedCells, std::vector<TReportCell*>{At(1, 0)});  // a drag keeps the selection
}

// Cells (0,1) and (1,1) are merged into a block two lines high, so the right edge of (0,0) borders
// a block that is longer than its own line. The expected widths show that the drag changes neither
// line.
TEST_F(GridMouseTest, RightEdgeBesideALongerMergedBlockDoesNotMove) {
    Select({{0, 1}, {1, 1}});
    grid->MergeCells();
    Select({{0, 0}});
    const int32_t right = At(0, 0)->CellRect.Right;
    Drag(QPoint(right - 1, Centre(At(0, 0)).Y), QPoint(right + 40, Centre(At(0, 0)).Y));
    EXPECT_EQ(Widths(0), (std::vector<int32_t>{214, 214, 214}));
    EXPECT_EQ(Widths(1), (std::vector<int32_t>{214, 214, 214}));
    // Dragging the bottom edge of the block sets the height of its lowest line.
    TReportCell* master = At(0, 1);
    const TPoint p{Centre(master).X, master->CellRect.Bottom - 2};
    Drag(Q(p), QPoint(p.X, p.Y + 30));
    // The upper line of the block keeps its computed height; the lowest line takes the whole
    // 30-pixel growth.
    EXPECT_EQ(grid->Printlines[0]->DragHeight, 0);
    EXPECT_EQ(grid->Printlines[1]->DragHeight, master->CellRect.Bottom - grid->Printlines[1]->LineTop);
    EXPECT_EQ(master->CellRect.Bottom, p.Y + 30);
}

// The press at x 30 lies left of the cells, since the line starts at 76, so the move starts a
// rubber band. Reaching into cell (0,2) selects the whole first line, and going back to x 31
// empties the selection again. Only one OnMouseDown is logged, at the press position.
TEST_F(GridMouseTest, RubberBandSelectsAndDeselects) {
    const int y = Centre(At(0, 0)).Y;
    Press(QPoint(30, y));  // in the margin: no cell
    Move(QPoint(At(0, 2)->CellLeft + 5, y));
    EXPECT_EQ(grid->SelectedCells, (std::vector<TReportCell*>{At(0, 0), At(0, 1), At(0, 2)}));
    Move(QPoint(31, y));
    EXPECT_EQ(grid->SelectedCellCount(), 0);
    Release(QPoint(31, y));
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].x, 30);
}

// The band is pulled up and left beyond the page. The selected list starts with the pressed cell
// and then holds the rest of the rectangle in line order.
TEST_F(GridMouseTest, DraggingPastTheTopLeftCornerSelectsThatWay) {
    Press(Q(Centre(At(1, 1))));
    Move(QPoint(-20, -20));
    Release(QPoint(-20, -20));
    EXPECT_EQ(grid->SelectedCells, (std::vector<TReportCell*>{At(1, 1), At(0, 0), At(0, 1), At(1, 0)}));
}

TEST_F(GridMouseTest, ShiftAddsToTheSelectionOnlyInLockGridMode) {
    Click(Q(Centre(At(0, 0))));
    Click(Q(Centre(At(1, 1))), Qt::ShiftModifier);  // ignored outside lock-grid mode
    EXPECT_EQ(grid->SelectedCells, std::vector<TReportCell*>{At(0, 0)});
    // Outside lock-grid mode the shifted press neither added to the selection nor raised
    // OnMouseDown.
    EXPECT_EQ(downs.size(), 1u);

    grid->SetLockGrid(true);
    EXPECT_EQ(grid->SelectedCellCount(), 0);
    Click(Q(Centre(At(0, 0))));
    Click(Q(Centre(At(1, 1))), Qt::ShiftModifier);
    EXPECT_EQ(grid->SelectedCells, (std::vector<TReportCell*>{At(0, 0), At(1, 1)}));
    // A shift band never deselects.
    const QPoint start = Q(Centre(At(2, 2)));
    Press(start, Qt::ShiftModifier);
    MoveHolding(start + QPoint(1, 0), Qt::ShiftModifier);
    Release(start + QPoint(1, 0), Qt::ShiftModifier);
    EXPECT_EQ(grid->SelectedCells, (std::vector<TReportCell*>{At(0, 0), At(1, 1), At(2, 2)}));
    // A plain click replaces the whole selection with one cell.
    Click(Q(Centre(At(2, 0))));
    EXPECT_EQ(grid->SelectedCells, std::vector<TReportCell*>{At(2, 0)});
}

// The hover cell and the previous one are tracked as the mouse crosses cells, and the cursor stays
// an arrow over cell centres. The rendered image must show more than 10 pure blue pixels along the
// top edge of the hover cell. Leaving lock-grid mode clears both hover pointers.
TEST_F(GridMouseTest, HoverFrameFollowsTheMouseInLockGridMode) {
    grid->SetLockGrid(true);
    Move(Q(Centre(At(1, 1))));
    EXPECT_EQ(grid->HoverCell, At(1, 1));
    Move(Q(Centre(At(2, 1))));
    EXPECT_EQ(grid->HoverCell, At(2, 1));
    EXPECT_EQ(grid->PreviousHoverCell, At(1, 1));
    EXPECT_EQ(grid->cursor().shape(), Qt::ArrowCursor);
    QImage image(grid->size(), QImage::Format_RGB32);
    grid->render(&image);
    const TRect& r = At(2, 1)->CellRect;
    int blue = 0;
    for (int x = r.Left; x <= r.Right; ++x) blue += (image.pixel(x, r.Top) & 0xFFFFFF) == 0x0000FF;
    EXPECT_GT(blue, 10);
    grid->SetLockGrid(false);
    EXPECT_EQ(grid->HoverCell, nullptr);
    EXPECT_EQ(grid->PreviousHoverCell, nullptr);
}

TEST_F(GridMouseTest, Cursors) {
    const TReportCell* c = At(1, 1);
    struct Case {
        QPoint at;
        Qt::CursorShape shape;
    } cases[] = {
        {QPoint(c->CellRect.Right - 2, Centre(c).Y), Qt::SizeHorCursor},
        {QPoint(Centre(c).X, c->CellRect.Bottom - 3), Qt::SizeVerCursor},
        {QPoint(c->CellRect.Right - 1, c->CellRect.Bottom - 1), Qt::SizeHorCursor},
        {Q(Centre(c)), Qt::IBeamCursor},
        {QPoint(20, 20), Qt::ArrowCursor},
    };
    // The cases cover two pixels inside the right edge, three inside the bottom edge, the shared
    // corner, the cell centre, and a point in the page margin.
    for (const Case& k : cases) {
        Move(k.at);
        EXPECT_EQ(grid->cursor().shape(), k.shape) << k.at.x() << "," << k.at.y();
    }
    // In read-only mode a cell centre shows the four-way cursor, and a click selects nothing.
    grid->ReadOnly = true;
    Move(Q(Centre(c)));
    EXPECT_EQ(grid->cursor().shape(), Qt::SizeAllCursor);
    Click(Q(Centre(c)));
    EXPECT_EQ(grid->SelectedCellCount(), 0);
}

// At 50 % the client point is halved so that it hits cell (0,0). The click only brings the zoom
// back to 100, which restores the 768 by 1058 size; it selects nothing and raises no OnMouseDown.
TEST_F(GridMouseTest, PressAtAnotherZoomOnlyRestoresTheZoom) {
    grid->SetZoom(50);
    Click(QPoint(Centre(At(0, 0)).X / 2, Centre(At(0, 0)).Y / 2));
    EXPECT_EQ(grid->Zoom, 100);
    EXPECT_EQ(grid->size(), QSize(768, 1058));
    EXPECT_EQ(grid->SelectedCellCount(), 0);
    EXPECT_TRUE(downs.empty());
}

// SetWidths makes the first cell exactly 10 wide, and a double click on it opens no editor. A
// double click on a wider cell shows MyMemo over the cell's TextRect, clears the selection, and
// presents the stored CR LF as a single newline.
TEST_F(GridMouseTest, DoubleClickEditsCellsWiderThanTenPixels) {
    SetWidths(0, {10, 418, 214});
    At(0, 0)->SetCellText("n");
    QTest::mouseDClick(grid.get(), Qt::LeftButton, {}, Q(Centre(At(0, 0))));
    EXPECT_FALSE(grid->MyMemo->isVisible());
    EXPECT_EQ(grid->EditingCell, nullptr);

    TReportCell* cell = At(1, 1);
    cell->SetCellText(G("汉字\r\n"));
    grid->UpdateLines();
    QTest::mouseDClick(grid.get(), Qt::LeftButton, {}, Q(Centre(cell)));
    ASSERT_TRUE(grid->MyMemo->isVisible());
    EXPECT_EQ(grid->EditingCell, cell);
    EXPECT_EQ(grid->SelectedCellCount(), 0);
    EXPECT_EQ(grid->MyMemo->toPlainText(), QString::fromUtf8("汉字\n"));
    EXPECT_EQ(grid->MyMemo->geometry(),
              QRect(cell->TextRect.Left, cell->TextRect.Top, cell->TextRect.Width(), cell->TextRect.Height()));

    // Every keystroke goes into the cell; a line break is CR LF and makes the line higher.
    grid->MyMemo->clear();
    const int32_t before = grid->Printlines[1]->GetLineHeight();
    QTest::keyClicks(grid->MyMemo, "ab");
    EXPECT_EQ(cell->CellText, "ab");
    QTest::keyClick(grid->MyMemo, Qt::Key_Return);
    EXPECT_EQ(cell->CellText, "ab\r\n");
    EXPECT_GT(grid->Printlines[1]->GetLineHeight(), before);
    EXPECT_EQ(grid->Printlines[2]->LineTop, grid->Printlines[1]->LineTop + grid->Printlines[1]->GetLineHeight());

    // A press in the grid ends the edit.
    Click(Q(Centre(At(2, 2))));
    EXPECT_FALSE(grid->MyMemo->isVisible());
    EXPECT_EQ(grid->EditingCell, nullptr);
    EXPECT_EQ(cell->CellText, "ab\r\n");
}

// 2998 characters plus one newline fill the cell to exactly 3000 stored characters, because the
// newline is stored as CR LF. A further inserted character is refused: the cell keeps 3000 and the
// memo keeps 2999. Replacing the text with a single glyph then stores it in the form G gives.
TEST_F(GridMouseTest, EditorHoldsAtMost3000Characters) {
    TReportCell* cell = At(0, 0);
    QTest::mouseDClick(grid.get(), Qt::LeftButton, {}, Q(Centre(cell)));
    ASSERT_TRUE(grid->MyMemo->isVisible());
    grid->MyMemo->setPlainText(QString(2998, 'x') + "\n");  // a line break counts two
    EXPECT_EQ(cell->CellText.size(), 3000u);
    grid->MyMemo->moveCursor(QTextCursor::End);
    grid->MyMemo->insertPlainText(QString::fromUtf8("汉"));
    EXPECT_EQ(cell->CellText.size(), 3000u);
    EXPECT_EQ(grid->MyMemo->toPlainText().size(), 2999);
    grid->MyMemo->setPlainText(QString::fromUtf8("汉"));
    EXPECT_EQ(cell->CellText, G("汉"));
}

TEST_F(GridMouseTest, ContextMenuSelection) {
    // The local menu with one action gives the grid something to pop up. Each check hides it again
    // before the next event.
    QMenu menu;
    menu.addAction("x");
    grid->PopupMenu = &menu;
    Select({{0, 0}, {0, 1}});
    ContextMenuAt(Q(Centre(At(0, 1))));  // on a selected cell: the selection stays
    EXPECT_EQ(grid->SelectedCellCount(), 2);
    EXPECT_TRUE(menu.isVisible());
    menu.hide();
    ContextMenuAt(Q(Centre(At(2, 2))));
    EXPECT_EQ(grid->SelectedCells, std::vector<TReportCell*>{At(2, 2)});
    menu.hide();
    // The hit test takes the zoom into account.
    grid->SetZoom(50);
    const TPoint c = Centre(At(1, 2));
    ContextMenuAt(QPoint(c.X / 2, c.Y / 2));
    EXPECT_EQ(grid->SelectedCells, std::vector<TReportCell*>{At(1, 2)});
    menu.hide();
    // (5,5) lies in the page margin, where no cell is hit, so the selection is emptied.
    ContextMenuAt(QPoint(5, 5));
    EXPECT_EQ(grid->SelectedCellCount(), 0);
    menu.hide();
}

// Each block leaves a grid pointer on a cell that the next call frees, then checks that the
// pointer was reset. DeleteCells clears both hover pointers and the focus cell, DeleteLines ends
// the edit on a deleted cell, and ClearAll drops the hover cell. The moves, clicks and renders
// that follow exercise hit testing and painting after the frees.
TEST_F(GridMouseTest, FreedCellsLeaveNoReferenceBehind) {
    // Hover, edit and focus on cells that the next operations free.
    grid->SetLockGrid(true);
    Move(Q(Centre(At(0, 1))));
    Move(Q(Centre(At(1, 1))));
    ASSERT_EQ(grid->HoverCell, At(1, 1));
    ASSERT_EQ(grid->PreviousHoverCell, At(0, 1));
    // The clicked and shift-clicked cells are the two hover cells, so DeleteCells frees both.
    Click(Q(Centre(At(0, 1))));
    Click(Q(Centre(At(1, 1))), Qt::ShiftModifier);
    grid->DeleteCells();
    EXPECT_EQ(grid->HoverCell, nullptr);
    EXPECT_EQ(grid->PreviousHoverCell, nullptr);
    EXPECT_EQ(grid->FocusCell, nullptr);
    EXPECT_EQ(grid->GetFocusCellDiagonal(), 0u);
    Move(Q(Centre(At(0, 0))));  // draws the frames again
    QImage image(grid->size(), QImage::Format_RGB32);
    grid->render(&image);

    grid->SetLockGrid(false);
    QTest::mouseDClick(grid.get(), Qt::LeftButton, {}, Q(Centre(At(2, 0))));
    ASSERT_EQ(grid->EditingCell, At(2, 0));
    // The edited cell is selected before DeleteLines, which then clears EditingCell and hides the
    // memo.
    grid->AddSelectedCell(At(2, 0));
    grid->DeleteLines();
    EXPECT_EQ(grid->EditingCell, nullptr);
    EXPECT_FALSE(grid->MyMemo->isVisible());
    Click(Q(Centre(At(0, 0))));  // would write the editor's text into the freed cell

    grid->SetLockGrid(true);
    // Three pixels right of the centre still lands in cell (0,0), which sets a hover cell for
    // ClearAll to free.
    Move(Q(Centre(At(0, 0))) + QPoint(3, 0));
    ASSERT_NE(grid->HoverCell, nullptr);
    grid->ClearAll();
    EXPECT_EQ(grid->HoverCell, nullptr);
    Move(QPoint(30, 30));
    grid->render(&image);
}

// An error in the grid's mouse functions (here from the window's callbacks) ends in them: it is
// shown in the application's box, the grid takes the next events, and nothing reaches the
// application's event dispatch (the test main checks).
TEST_F(GridMouseTest, AnErrorInAMouseFunctionIsShownAndTheGridGoesOn) {
    // Each callback throws, so the press, the release and the move each end in one message box
    // whose title must be the application name. The callbacks are then replaced by a counter: one
    // more right click counts one press and shows no fourth message.
    const auto fail = [](const char* where) { throw Exception(where); };
    grid->OnMouseDown = [&](TReportControl*, TMouseButton, TShiftState, int, int) { fail("down"); };
    grid->OnMouseUp = [&](TReportControl*, TMouseButton, TShiftState, int, int) { fail("up"); };
    grid->OnMouseMove = [&](TReportControl*, TShiftState, int, int) { fail("move"); };
    const QPoint cell = Q(Centre(At(1, 1)));
    QTest::mouseClick(grid.get(), Qt::RightButton, {}, cell);  // down, then up
    Move(cell + QPoint(1, 1));
    std::vector<std::string> shown;
    for (const auto& m : presenter.messages) {
        shown.push_back(m.text);
        EXPECT_EQ(m.title, QCoreApplication::applicationName().toStdString());
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"down", "up", "move"}));
    // The grid still answers the mouse.
    int downs = 0;
    grid->OnMouseDown = [&](TReportControl*, TMouseButton, TShiftState, int, int) { ++downs; };
    grid->OnMouseUp = nullptr;
    grid->OnMouseMove = nullptr;
    QTest::mouseClick(grid.get(), Qt::RightButton, {}, cell);
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(presenter.messages.size(), 3u);
}
