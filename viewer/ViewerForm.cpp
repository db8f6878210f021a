/*
 * Builds the viewer window: a grid over the master table and a grid over the detail table, one
 * above the other in a vertical splitter, with a strip between them holding the navigator, a
 * hidden XML check box, and save and close buttons. Each grid shows a TDataSetModel over one
 * TClientDataSet member. FollowDataSet keeps each grid's current cell in step with its model's
 * current record. Double-clicks on a grid's viewport reach the form's event filter, which points
 * the single navigator at that grid's model. FormCreate loads the tables and suiButton2Click saves
 * them; both refresh the two models afterwards, on success and on failure.
 */
#include "viewer/ViewerForm.h"

#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "platform/base/files.h"
#include "platform/ui/handler.h"

namespace {

// Turns a UTF-8 literal into a QString; the window's texts are written as UTF-8 source.
QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
    setWindowTitle(Q("VeloraB/S报表打印数据读取工具"));
    resize(690, 455);
    setMinimumWidth(130);
    QFont face(Q("宋体"));
    face.setPointSize(9);
    setFont(face);

    // The models keep references to m and d, which are constructed before this body runs.
    mDataSource2 = new TDataSetModel(m, this);
    DDataSource1 = new TDataSetModel(d, this);

    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);
    Splitter1 = new QSplitter(Qt::Vertical, this);
    Splitter1->setChildrenCollapsible(false);
    frame->addWidget(Splitter1);

    Panel1 = new QWidget(Splitter1);
    auto* top = new QVBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    suiDBGrid1 = MakeGrid(mDataSource2, Panel1);
    top->addWidget(suiDBGrid1, 1);

    Panel3 = new QWidget(Panel1);
    Panel3->setFixedHeight(21);
    auto* strip = new QHBoxLayout(Panel3);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(4);
    suiDBNavigator1 = new TDBNavigator(Panel3);
    strip->addWidget(suiDBNavigator1);
    suiCheckBox1 = new QCheckBox(Q("保存数据为XML"), Panel3);
    suiCheckBox1->setChecked(false);
    suiCheckBox1->setVisible(false);
    strip->addWidget(suiCheckBox1);
    strip->addStretch(1);
    suiButton2 = new QPushButton(Q("保存"), Panel3);
    suiButton1 = new QPushButton(Q("关闭"), Panel3);
    for (QPushButton* button : {suiButton2, suiButton1}) {
        button->setFixedHeight(21);
        button->setAutoDefault(false);
        strip->addWidget(button);
    }
    top->addWidget(Panel3);

    Panel2 = new QWidget(Splitter1);
    auto* bottom = new QVBoxLayout(Panel2);
    bottom->setContentsMargins(0, 0, 0, 0);
    suiDBGrid2 = MakeGrid(DDataSource1, Panel2);
    bottom->addWidget(suiDBGrid2);

    Splitter1->addWidget(Panel1);
    Splitter1->addWidget(Panel2);
    // Only the lower panel grows with the window; the upper one starts at 89 of the initial 455
    // pixels.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({89, 455 - 89});

    connect(suiButton1, &QPushButton::clicked, this, &TForm1::suiButton1Click);
    connect(suiButton2, &QPushButton::clicked, this, plat::Handler([this] { suiButton2Click(); }));

    // The navigator starts on the detail model, and a double-click on either grid switches it.
    suiDBNavigator1->SetDataSource(DDataSource1);
    // Loading runs after both grids are connected, so the DataSetChanged signals from its Refresh
    // calls already place the grids.
    FormCreate();
}

TForm1::~TForm1() {
    // The navigator and the grids let go of the models before the tables go.
    suiDBNavigator1->SetDataSource(nullptr);
    suiDBGrid1->setModel(nullptr);
    suiDBGrid2->setModel(nullptr);
}

QTableView* TForm1::MakeGrid(TDataSetModel* source, QWidget* parent) {
    auto* grid = new QTableView(parent);
    grid->setModel(source);
    grid->setMinimumHeight(1);  // the top panel may be as low as its strip
    grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed);
    grid->verticalHeader()->setDefaultSectionSize(18);
    grid->verticalHeader()->setMinimumWidth(12);
    // The form filters the viewports rather than the views, because the viewport is the widget
    // that receives the mouse events.
    grid->viewport()->installEventFilter(this);
    grid->setStyleSheet(QStringLiteral("QTableView { background-color: #e8e8e8; }"));  // 15263976
    FollowDataSet(grid, source);
    return grid;
}

// The grid's current row follows the table's current record, and choosing a row in the grid
// moves the table there.
void TForm1::FollowDataSet(QTableView* grid, TDataSetModel* source) {
    // The column chosen last: a reset of the model forgets the grid's current cell.
    auto column = std::make_shared<int>(0);
    // Puts the grid on the model's current row, in the last chosen column. If column 5 was chosen
    // and a refresh leaves 3 columns, the clamp gives 2. With no columns the index is invalid, so
    // nothing is set.
    auto place = [grid, source, column] {
        const int row = source->CurrentRow();
        if (row < 0) return;
        const int col = std::clamp(*column, 0, std::max(0, source->columnCount() - 1));
        const QModelIndex target = source->index(row, col);
        // The inequality test keeps setCurrentIndex from firing currentChanged again for a row
        // that is already current.
        if (target.isValid() && grid->currentIndex() != target) grid->setCurrentIndex(target);
    };
    connect(source, &TDataSetModel::DataSetChanged, grid, place);
    connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, grid,
            plat::Handler([source, place, column](const QModelIndex& current) {
                if (!current.isValid()) return;
                *column = current.column();
                // A row change that came from place itself matches the current record, so it is
                // not sent back to the model.
                if (current.row() == source->CurrentRow()) return;
                // If GotoRow fails (its error is already shown), the grid returns to the record
                // that is still current.
                if (!source->GotoRow(current.row())) place();
            }));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == suiDBGrid1->viewport()) suiDBGrid1DblClick();
        else if (watched == suiDBGrid2->viewport()) suiDBGrid2DblClick();
    }
    // The event is passed on, so the viewport still handles the double-click.
    return QWidget::eventFilter(watched, event);
}

AnsiString TForm1::DataFile(const char* name) const {
    // Joins the data folder and the name exactly as given, for writing, with no letter-case
    // lookup.
    return plat::JoinPath(plat::JoinPath(appDir_, "data"), name);
}

AnsiString TForm1::FoundDataFile(const char* name) const {
    // The folder is searched by its native name, and the match is converted back to GBK for
    // LoadFromFile.
    const std::string folder = plat::NativeName(plat::JoinPath(appDir_, "data"));
    return plat::ToGbk(plat::FindFileIgnoringCase(folder, name));
}

// The .xml pair when the master's XML file exists, else the .cds pair. The first file that
// fails stops the loading; what was loaded before stays.
void TForm1::FormCreate() {
    appDir_ = plat::ToGbk(plat::ModuleFolder());
    try {
        // Only the master's XML file decides the pair, so a missing table_m.xml fails at d's load.
        if (plat::FileExists(plat::NativeName(FoundDataFile("table_b.xml")))) {
            // The flag is set before loading, so even a failed XML load makes later saves write
            // the .xml pair.
            loadedXml_ = true;
            m.LoadFromFile(FoundDataFile("table_b.xml"));
            d.LoadFromFile(FoundDataFile("table_m.xml"));
        } else {
            m.LoadFromFile(FoundDataFile("table_b.cds"));
            d.LoadFromFile(FoundDataFile("table_m.cds"));
        }
    } catch (const std::exception& e) {
        // Refreshing here matters because m may already be loaded when d fails.
        mDataSource2->Refresh();
        DDataSource1->Refresh();
        ApplicationShowException(e);
        return;
    }
    mDataSource2->Refresh();
    DDataSource1->Refresh();
}

void TForm1::suiDBGrid1DblClick() { suiDBNavigator1->SetDataSource(mDataSource2); }

void TForm1::suiDBGrid2DblClick() { suiDBNavigator1->SetDataSource(DDataSource1); }

void TForm1::suiButton1Click() { close(); }

// Saves each open table in the form it was loaded in (the .xml pair when the check box is
// ticked); a pending edit is posted first.
void TForm1::suiButton2Click() {
    // Once the tables came from XML, the check box cannot switch the save back to the .cds pair.
    const bool xml = loadedXml_ || suiCheckBox1->isChecked();
    try {
        // Inactive tables, such as ones that failed to load, are skipped.
        if (m.Active()) m.SaveToFile(DataFile(xml ? "table_b.xml" : "table_b.cds"), dfBinary);
        if (d.Active()) d.SaveToFile(DataFile(xml ? "table_m.xml" : "table_m.cds"), dfBinary);
    } catch (const std::exception& e) {
        mDataSource2->Refresh();
        DDataSource1->Refresh();
        ApplicationShowException(e);
        return;
    }
    // The records are re-read because saving posts any pending edit.
    mDataSource2->Refresh();
    DDataSource1->Refresh();
}
