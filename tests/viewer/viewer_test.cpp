// The print-data viewer: which files it loads, editing in the grids, the navigator and saving.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QApplication>
#include <QPushButton>
#include <QSplitter>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdlib>
#include <memory>

#include "platform/data/dataset.h"
#include "platform/base/text.h"
#include "common/recording_presenter.h"
#include "common/unused_display.h"
#include "viewer/ViewerForm.h"

namespace {

using testing_support::RecordingPresenter;

// Converts UTF-8 text to a QString, for both paths and the values typed into cells.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Each test gets its own temporary module folder, named by VELORA_MODULE_DIR, with an empty data
// folder the viewer reads from and writes to. A RecordingPresenter lives as long as the fixture,
// so boxes are recorded instead of shown.
class ViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The earlier value is kept so that TearDown can put it back after the test moves the
        // module folder.
        if (const char* old = std::getenv("VELORA_MODULE_DIR")) oldModuleDir_ = old;
        setenv("VELORA_MODULE_DIR", dir_.path().toUtf8().constData(), 1);
        // Every helper below builds its paths under this data folder, so it must exist before any
        // table is written.
        ASSERT_TRUE(QDir(dir_.path()).mkdir("data"));
    }
    void TearDown() override { setenv("VELORA_MODULE_DIR", oldModuleDir_.c_str(), 1); }

    // Path("") gives the data folder itself, with a trailing slash, which the tests use to empty
    // or list it.
    std::string Path(const std::string& name) const { return dir_.path().toStdString() + "/data/" + name; }
    bool Exists(const std::string& name) const { return QFile::exists(Q(Path(name))); }
    // A file that cannot be opened, such as a missing one, reads as an empty array.
    QByteArray Bytes(const std::string& name) const {
        QFile file(Q(Path(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Master: 样式编号 (text) and 金额 (float), two records; the tag marks the file it came from.
    void WriteMaster(const std::string& name, const std::string& tag) {
        // The master rows are tag+"甲" with 12.5 and tag+"乙" with 3.0. So for tag "c" cell (0,0)
        // reads "c甲", and cell (1,1) shows 3.0 as "3".
        TClientDataSet set;
        set.FieldDefs().Add(G("样式编号"), ftString, 20);
        set.FieldDefs().Add(G("金额"), ftFloat);
        set.CreateDataSet();
        set.AppendRecord({G(tag + "甲"), 12.5});
        set.AppendRecord({G(tag + "乙"), 3.0});
        // Paths go through plat::ToGbk before the dataset's file calls, here and in Read.
        set.SaveToFile(plat::ToGbk(Path(name)));
    }
    // Detail: 品名 (text) and 数量 (integer), `rows` records.
    void WriteDetail(const std::string& name, const std::string& tag, int rows = 3) {
        TClientDataSet set;
        set.FieldDefs().Add(G("品名"), ftString, 30);
        set.FieldDefs().Add(G("数量"), ftInteger);
        set.CreateDataSet();
        // Record i gets the name tag+"品"+i and the quantity i+1. With the default three rows the
        // quantities are 1, 2, 3, and row 2 is named tag+"品2".
        for (int i = 0; i < rows; ++i) set.AppendRecord({G(tag + "品" + std::to_string(i)), int64_t{i + 1}});
        set.SaveToFile(plat::ToGbk(Path(name)));
    }
    // Writes raw bytes with no dataset involved; the loading test uses it to plant a packet that
    // cannot be parsed. The ASSERT only ends this helper, not the test.
    void WriteFile(const std::string& name, const QByteArray& bytes) {
        QFile file(Q(Path(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    std::unique_ptr<TClientDataSet> Read(const std::string& name) {
        auto set = std::make_unique<TClientDataSet>();
        // Reads back through the same dataset code the viewer uses, so the checks compare what was
        // stored rather than raw bytes.
        set->LoadFromFile(plat::ToGbk(Path(name)));
        return set;
    }
    // The texts of one column of a stored table, in record order (UTF-8).
    std::vector<std::string> Column(const std::string& name, int column) {
        auto set = Read(name);
        std::vector<std::string> texts;
        // Walks from First until Eof and converts each field with plat::FromGbk, so the results
        // compare directly with the UTF-8 literals in the tests.
        for (set->First(); !set->Eof(); set->Next()) texts.push_back(plat::FromGbk(set->Fields(column)->AsString()));
        return texts;
    }
    // Reads the model's display data, which is what the grid shows, not the stored field value.
    static std::string Cell(const TDataSetModel* model, int row, int column) {
        return model->data(model->index(row, column)).toString().toStdString();
    }
    // Goes through the model's setData, as the grid's editor does. It returns false when the field
    // rejects the text (see InvalidEntriesAreShownAndLeaveTheValue).
    static bool Edit(TDataSetModel* model, int row, int column, const std::string& text) {
        return model->setData(model->index(row, column), Q(text));
    }

    RecordingPresenter presenter;
    // The folder and everything the tests wrote in it are removed when the fixture is destroyed.
    QTemporaryDir dir_;
    std::string oldModuleDir_;
};

// ---- loading ----

struct LoadCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // file, tag ("bad": not a packet)
    const char* masterTag;  // nullptr: master not open
    const char* detailTag;  // nullptr: detail not open
    // An empty string here means a box is expected but its text is not checked.
    const char* errorFile;  // the file named in the one error box; nullptr: no box
};

// The "_b" table is the master (form.m) and the "_m" table is the detail (form.d). If the master
// XML exists, the detail is sought as XML too, even when a detail .cds is there. A missing or
// broken master opens neither table, and any failure gives exactly one box naming the file.
TEST_F(ViewerTest, LoadsTheXmlPairWhenTheMasterXmlExistsElseTheCdsPair) {
    const LoadCase cases[] = {
        {"cds pair", {{"table_b.cds", "cds"}, {"table_m.cds", "cds"}}, "cds", "cds", nullptr},
        {"both pairs: xml wins",
         {{"table_b.xml", "xml"}, {"table_m.xml", "xml"}, {"table_b.cds", "cds"}, {"table_m.cds", "cds"}},
         "xml", "xml", nullptr},
        {"master xml with detail cds", {{"table_b.xml", "xml"}, {"table_m.cds", "cds"}}, "xml", nullptr,
         "table_m.xml"},
        {"detail xml alone does not count",
         {{"table_m.xml", "xml"}, {"table_b.cds", "cds"}, {"table_m.cds", "cds"}}, "cds", "cds", nullptr},
        {"master cds alone", {{"table_b.cds", "cds"}}, "cds", nullptr, "table_m.cds"},
        {"Windows spellings", {{"table_b.XML", "xml"}, {"Table_m.xml", "xml"}}, "xml", "xml", nullptr},
        {"Windows spellings of the cds pair", {{"table_b.CDS", "cds"}, {"TABLE_M.cds", "cds"}}, "cds", "cds", nullptr},
        {"nothing at all", {}, nullptr, nullptr, "table_b.cds"},
        {"only the detail cds", {{"table_m.cds", "cds"}}, nullptr, nullptr, "table_b.cds"},
        {"bad master xml stops the loading",
         {{"table_b.xml", "bad"}, {"table_m.xml", "xml"}, {"table_b.cds", "cds"}, {"table_m.cds", "cds"}},
         nullptr, nullptr, ""},
    };
    for (const LoadCase& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case starts from an empty data folder, so files from earlier cases cannot change
        // which pair is chosen.
        QDir(Q(Path(""))).removeRecursively();
        ASSERT_TRUE(QDir(dir_.path()).mkdir("data"));
        for (const auto& [file, tag] : c.files) {
            // The prefix test is case-sensitive, so "Table_m.xml" and "TABLE_M.cds" are written as
            // detail tables. Only names starting with lowercase "table_b" become masters,
            // including "table_b.XML".
            if (tag == "bad") WriteFile(file, "<DATAPACKET><broken");
            else if (file.rfind("table_b", 0) == 0) WriteMaster(file, tag);
            else WriteDetail(file, tag);
        }
        // The box list is cleared before the form is built, because loading happens while the form
        // is constructed.
        presenter.messages.clear();
        TForm1 form;

        // Checks run right after construction, which shows that the tables are opened and loaded
        // in the constructor.
        ASSERT_EQ(form.m.Active(), c.masterTag != nullptr);
        ASSERT_EQ(form.d.Active(), c.detailTag != nullptr);
        if (c.masterTag) {
            EXPECT_EQ(form.mDataSource2->rowCount(), 2);
            EXPECT_EQ(form.mDataSource2->columnCount(), 2);
            EXPECT_EQ(Cell(form.mDataSource2, 0, 0), std::string(c.masterTag) + "甲");
            // 3.0 is displayed as "3", with no fraction digits.
            EXPECT_EQ(Cell(form.mDataSource2, 1, 1), "3");
        } else {
            // A table that did not open leaves an empty model of zero rows and zero columns, not
            // the previous case's columns.
            EXPECT_EQ(form.mDataSource2->rowCount(), 0);
            EXPECT_EQ(form.mDataSource2->columnCount(), 0);
        }
        if (c.detailTag) {
            // All three detail rows are shown; the third one's name ends in 品2.
            EXPECT_EQ(form.DDataSource1->rowCount(), 3);
            EXPECT_EQ(Cell(form.DDataSource1, 2, 0), std::string(c.detailTag) + "品2");
        } else {
            EXPECT_EQ(form.DDataSource1->rowCount(), 0);
            EXPECT_EQ(form.DDataSource1->columnCount(), 0);
        }
        if (!c.errorFile) {
            EXPECT_TRUE(presenter.messages.empty());
            continue;
        }
        ASSERT_EQ(presenter.messages.size(), 1u);
        // Load errors use the title "Tolliver" and a stop icon with an OK button.
        EXPECT_EQ(presenter.messages[0].title, "Tolliver");
        EXPECT_EQ(presenter.messages[0].style, plat::MB_OK | plat::MB_ICONSTOP);
        // With an empty errorFile, find matches at position 0, so this check passes for any text.
        EXPECT_NE(presenter.messages[0].text.find(c.errorFile), std::string::npos) << presenter.messages[0].text;
    }
}

TEST_F(ViewerTest, GridsShowEveryFieldAsAColumn) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    TForm1 form;
    // Each grid shows its table's model directly, with no proxy in between.
    EXPECT_EQ(form.suiDBGrid1->model(), form.mDataSource2);
    EXPECT_EQ(form.suiDBGrid2->model(), form.DDataSource1);
    // Headers are the field names, converted to UTF-8 for display.
    EXPECT_EQ(form.mDataSource2->headerData(0, Qt::Horizontal).toString(), "样式编号");
    EXPECT_EQ(form.mDataSource2->headerData(1, Qt::Horizontal).toString(), "金额");
    EXPECT_EQ(form.DDataSource1->headerData(1, Qt::Horizontal).toString(), "数量");
    EXPECT_EQ(Cell(form.mDataSource2, 0, 1), "12.5");
    EXPECT_EQ(Cell(form.DDataSource1, 1, 0), "c品1");
    // Browsing the rows leaves the table's cursor where it was.
    EXPECT_EQ(form.d.RecNo(), 1);
    // RecNo counts records from 1 and the grid counts rows from 0, so record 1 and row 0 are the
    // same place.
    EXPECT_EQ(form.suiDBGrid2->currentIndex().row(), 0);
}

// ---- editing and saving ----

TEST_F(ViewerTest, EditsStayInMemoryUntilSavedThenTheCdsPairIsWritten) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    // The detail's stored bytes are kept to show that editing alone does not reach the disk.
    const QByteArray before = Bytes("table_m.cds");
    {
        TForm1 form;
        // Changing row 1 moves the detail cursor to record 2 and leaves it in dsEdit, not posted.
        ASSERT_TRUE(Edit(form.DDataSource1, 1, 1, "42"));
        EXPECT_EQ(form.d.State(), dsEdit);
        EXPECT_EQ(form.d.RecNo(), 2);
        EXPECT_EQ(Cell(form.DDataSource1, 1, 1), "42");
        // The master can be edited while the detail is still in dsEdit; both edits stay pending.
        ASSERT_TRUE(Edit(form.mDataSource2, 0, 0, "新值"));
        EXPECT_EQ(Bytes("table_m.cds"), before);

        // suiButton2 is the Save button. It posts both tables, writes them, leaves both in
        // dsBrowse and disables Post, without showing a box.
        form.suiButton2->click();
        EXPECT_TRUE(presenter.messages.empty());
        EXPECT_EQ(form.d.State(), dsBrowse);
        EXPECT_EQ(form.m.State(), dsBrowse);
        EXPECT_FALSE(form.suiDBNavigator1->Button(nbPost)->isEnabled());
    }
    // The pair is saved in the format it was loaded in; loading from .cds writes no XML.
    EXPECT_FALSE(Exists("table_b.xml"));
    EXPECT_FALSE(Exists("table_m.xml"));
    // Only record 2's quantity changed; records 1 and 3 keep 1 and 3.
    EXPECT_EQ(Column("table_m.cds", 1), (std::vector<std::string>{"1", "42", "3"}));
    EXPECT_EQ(Column("table_b.cds", 0), (std::vector<std::string>{"新值", "c乙"}));

    // A second form reloads from disk, so these cells prove the edits were stored.
    TForm1 again;
    EXPECT_EQ(Cell(again.DDataSource1, 1, 1), "42");
    EXPECT_EQ(Cell(again.mDataSource2, 0, 0), "新值");
}

TEST_F(ViewerTest, AfterLoadingTheXmlPairSaveWritesTheXmlPair) {
    WriteMaster("table_b.xml", "x");
    WriteDetail("table_m.xml", "x");
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    // The .cds pair must stay byte for byte the same, since the loaded pair was the XML one.
    const QByteArray masterCds = Bytes("table_b.cds"), detailCds = Bytes("table_m.cds");
    {
        TForm1 form;
        // A new detail record before the second one, and a changed master amount.
        ASSERT_TRUE(form.DDataSource1->GotoRow(1));
        form.suiDBNavigator1->Button(nbInsert)->click();
        ASSERT_EQ(form.DDataSource1->rowCount(), 4);
        EXPECT_EQ(form.DDataSource1->CurrentRow(), 1);
        EXPECT_EQ(Cell(form.DDataSource1, 2, 0), "x品1");
        ASSERT_TRUE(Edit(form.DDataSource1, 1, 0, "插入"));
        ASSERT_TRUE(Edit(form.DDataSource1, 1, 1, "7"));
        // Post stores the inserted record; the table then counts 4 records.
        form.suiDBNavigator1->Button(nbPost)->click();
        EXPECT_EQ(form.d.RecordCount(), 4);
        ASSERT_TRUE(Edit(form.mDataSource2, 1, 1, "8.25"));
        form.suiButton2->click();
        EXPECT_TRUE(presenter.messages.empty());
    }
    // The saved detail starts with "<", the XML form, not the .cds one.
    EXPECT_TRUE(Bytes("table_m.xml").startsWith("<"));
    // The stored order keeps the insert at position 2, and its quantity 7 sits between 1 and 2.
    EXPECT_EQ(Column("table_m.xml", 0), (std::vector<std::string>{"x品0", "插入", "x品1", "x品2"}));
    EXPECT_EQ(Column("table_m.xml", 1), (std::vector<std::string>{"1", "7", "2", "3"}));
    EXPECT_EQ(Column("table_b.xml", 1), (std::vector<std::string>{"12.5", "8.25"}));
    EXPECT_EQ(Bytes("table_b.cds"), masterCds);
    EXPECT_EQ(Bytes("table_m.cds"), detailCds);

    // The next start sees the edits.
    TForm1 again;
    EXPECT_EQ(again.DDataSource1->rowCount(), 4);
    EXPECT_EQ(Cell(again.DDataSource1, 1, 0), "插入");
}

TEST_F(ViewerTest, SaveWritesOnlyTheTablesThatAreOpen) {
    // Master from XML, detail missing: only table_b.xml is written; the detail .cds stays.
    WriteMaster("table_b.xml", "x");
    WriteDetail("table_m.cds", "c");
    const QByteArray detailCds = Bytes("table_m.cds");
    {
        TForm1 form;
        // The master XML exists, so the detail is sought as table_m.xml. Its absence gives the one
        // load box while the master still opens.
        ASSERT_EQ(presenter.messages.size(), 1u);
        ASSERT_TRUE(Edit(form.mDataSource2, 0, 0, "改"));
        form.suiButton2->click();
        // Saving with the detail closed adds no box; the closed table is skipped, not reported.
        EXPECT_EQ(presenter.messages.size(), 1u);
    }
    EXPECT_EQ(Column("table_b.xml", 0), (std::vector<std::string>{"改", "x乙"}));
    EXPECT_FALSE(Exists("table_m.xml"));
    // No .cds master appears; the open master goes back only to the format it came from.
    EXPECT_FALSE(Exists("table_b.cds"));
    EXPECT_EQ(Bytes("table_m.cds"), detailCds);

    // No files at all: nothing is written and no further box appears.
    QDir(Q(Path(""))).removeRecursively();
    ASSERT_TRUE(QDir(dir_.path()).mkdir("data"));
    presenter.messages.clear();
    TForm1 empty;
    empty.suiButton2->click();
    EXPECT_EQ(presenter.messages.size(), 1u);
    // Save creates no file in the data folder when neither table is open.
    EXPECT_TRUE(QDir(Q(Path(""))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

TEST_F(ViewerTest, SaveErrorIsShownAndTheOtherFileKeepsItsContent) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    TForm1 form;
    ASSERT_TRUE(Edit(form.mDataSource2, 0, 0, "新"));
    ASSERT_TRUE(QFile::remove(Q(Path("table_m.cds"))));
    // A folder with the detail's file name makes writing that file fail.
    ASSERT_TRUE(QDir(Q(Path(""))).mkdir("table_m.cds"));  // a folder in the file's place
    form.suiButton2->click();
    // One box names the file that could not be written.
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_NE(presenter.messages[0].text.find("table_m.cds"), std::string::npos);
    // The master was still saved with its edit although writing the detail failed.
    EXPECT_EQ(Column("table_b.cds", 0)[0], "新");
    // The failed write leaves the detail's three records in memory.
    EXPECT_EQ(form.d.RecordCount(), 3);
}

TEST_F(ViewerTest, MovingToAnotherRowPostsTheEditAndDropsAnUntouchedInsert) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    TForm1 form;
    QTableView* grid = form.suiDBGrid2;
    TDataSetModel* model = form.DDataSource1;

    // The edit is still pending on record 1 at this point.
    ASSERT_TRUE(Edit(model, 0, 0, "改名"));
    // Moving the grid to another row posts the pending edit first, then puts the cursor on record
    // 3.
    grid->setCurrentIndex(model->index(2, 0));
    EXPECT_EQ(form.d.State(), dsBrowse);
    EXPECT_EQ(form.d.RecNo(), 3);
    EXPECT_EQ(Cell(model, 0, 0), "改名");

    // An insert before row 1 that is left unchanged disappears; the row chosen is the record
    // that was shown there.
    ASSERT_TRUE(model->GotoRow(1));
    // Inserting before row 1 shifts the old rows 1 and 2 down to rows 2 and 3; the grid stays on
    // the new row 1.
    form.suiDBNavigator1->BtnClick(nbInsert);
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(grid->currentIndex().row(), 1);
    // Row 3 now shows c品2. Leaving the untouched insert drops it, so records and rows are back to
    // 3. The cursor is on c品2, which the grid now shows at row 2 rather than 3.
    grid->setCurrentIndex(model->index(3, 0));
    EXPECT_EQ(form.d.RecordCount(), 3);
    EXPECT_EQ(model->rowCount(), 3);
    EXPECT_EQ(plat::FromGbk(form.d.Fields(0)->AsString()), "c品2");
    EXPECT_EQ(grid->currentIndex().row(), 2);

    // Cancel restores the old value.
    ASSERT_TRUE(Edit(model, 2, 1, "99"));
    // Cancel drops the pending 99 and puts back row 2's stored quantity, 3.
    form.suiDBNavigator1->BtnClick(nbCancel);
    EXPECT_EQ(Cell(model, 2, 1), "3");
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(ViewerTest, TypingInTheGridEditsTheRecordAndLeavingTheRowPostsIt) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    TForm1 form;
    // The form must be shown and exposed so that the grid can take focus and open an editor.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QTableView* grid = form.suiDBGrid2;
    const QModelIndex cell = form.DDataSource1->index(1, 1);
    grid->setFocus();
    grid->setCurrentIndex(cell);
    EXPECT_EQ(form.d.RecNo(), 2);
    // F2 opens the cell's editor, which takes the focus; hence the focus widget is read next.
    QTest::keyClick(grid, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("55"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits through a queued call
    // Committing from the editor puts the record into dsEdit without posting it, so Post becomes
    // enabled.
    EXPECT_EQ(form.d.State(), dsEdit);
    EXPECT_TRUE(form.suiDBNavigator1->Button(nbPost)->isEnabled());
    // While the record is being edited, the row header of the edited row reads "I".
    EXPECT_EQ(form.DDataSource1->headerData(1, Qt::Vertical).toString(), "I");

    // Moving to another row posts the typed value: dsBrowse on record 1, with 55 kept in row 1.
    grid->setCurrentIndex(form.DDataSource1->index(0, 1));
    EXPECT_EQ(grid->currentIndex(), form.DDataSource1->index(0, 1));
    EXPECT_EQ(form.d.State(), dsBrowse);
    EXPECT_EQ(form.d.RecNo(), 1);
    EXPECT_EQ(Cell(form.DDataSource1, 1, 1), "55");
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(ViewerTest, InvalidEntriesAreShownAndLeaveTheValue) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    TForm1 form;
    // "abc" cannot go into the integer field, so setData returns false and a box explains why.
    EXPECT_FALSE(Edit(form.DDataSource1, 0, 1, "abc"));
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_NE(presenter.messages[0].text.find("not a valid integer"), std::string::npos);
    // The rejected text leaves the cell at its stored quantity, 1.
    EXPECT_EQ(Cell(form.DDataSource1, 0, 1), "1");
    form.suiButton2->click();
    // Saving after the rejected entry writes the original quantities.
    EXPECT_EQ(Column("table_m.cds", 1), (std::vector<std::string>{"1", "2", "3"}));
}

// ---- navigator ----

TEST_F(ViewerTest, DoubleClickChoosesTheNavigatorsTable) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    TForm1 form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The navigator starts on the detail table.
    EXPECT_EQ(form.suiDBNavigator1->DataSource(), form.DDataSource1);

    const QPoint master = form.suiDBGrid1->visualRect(form.mDataSource2->index(0, 0)).center();
    // A double-click in the master grid makes the navigator act on the master table.
    QTest::mouseDClick(form.suiDBGrid1->viewport(), Qt::LeftButton, {}, master);
    ASSERT_EQ(form.suiDBNavigator1->DataSource(), form.mDataSource2);

    // Delete asks first; cancel keeps the record.
    presenter.boxAnswers = {plat::IDCANCEL};
    // Delete asks first; the queued IDCANCEL answer keeps both master records.
    form.suiDBNavigator1->Button(nbDelete)->click();
    ASSERT_EQ(presenter.messages.size(), 1u);
    EXPECT_EQ(presenter.messages[0].text, "删除记录吗？");
    EXPECT_EQ(presenter.messages[0].title, "确认");
    EXPECT_EQ(form.m.RecordCount(), 2);

    // With no queued answers left, the presenter's next answer lets the delete go ahead, leaving
    // c乙.
    form.suiDBNavigator1->Button(nbDelete)->click();
    EXPECT_EQ(form.m.RecordCount(), 1);
    EXPECT_EQ(form.mDataSource2->rowCount(), 1);
    EXPECT_EQ(Cell(form.mDataSource2, 0, 0), "c乙");
    // Deleting a master record leaves the detail table's three records in place.
    EXPECT_EQ(form.d.RecordCount(), 3);

    // Last now moves the master, so the detail cursor stays on record 1.
    form.suiDBNavigator1->Button(nbLast)->click();
    EXPECT_EQ(form.d.RecNo(), 1);

    const QPoint detail = form.suiDBGrid2->visualRect(form.DDataSource1->index(0, 0)).center();
    // A double-click in the detail grid hands the navigator back. Last then moves the detail to
    // record 3, and the grid follows to row 2.
    QTest::mouseDClick(form.suiDBGrid2->viewport(), Qt::LeftButton, {}, detail);
    EXPECT_EQ(form.suiDBNavigator1->DataSource(), form.DDataSource1);
    form.suiDBNavigator1->Button(nbLast)->click();
    EXPECT_EQ(form.d.RecNo(), 3);
    EXPECT_EQ(form.suiDBGrid2->currentIndex().row(), 2);
}

// Buttons first, prior, next, last, insert, delete, edit, post, cancel: 1 enabled.
std::string Enabled(const TDBNavigator* navigator) {
    std::string bits;
    // One character per button in TNavigateBtn order from 0 to kNavigateButtons-1, read as in the
    // comment above; the tests' nine-character strings follow that order.
    for (int i = 0; i < kNavigateButtons; ++i)
        bits += navigator->Button(static_cast<TNavigateBtn>(i))->isEnabled() ? '1' : '0';
    return bits;
}

TEST_F(ViewerTest, NavigatorButtonsFollowPositionAndState) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    TForm1 form;
    TDBNavigator* nav = form.suiDBNavigator1;
    struct Step {
        const char* label;
        TNavigateBtn click;
        const char* enabled;
        int recNo;
    };
    // After next on record 2, every move plus insert, delete and edit is enabled, while post and
    // cancel are not. On the last record, next and last turn off. On the first, first and prior
    // turn off. Editing or inserting turns edit off and post and cancel on, and RecNo reads -1
    // while inserting.
    const Step steps[] = {
        {"next", nbNext, "111111100", 2},
        {"last", nbLast, "110011100", 3},
        {"prior", nbPrior, "111111100", 2},
        {"first", nbFirst, "001111100", 1},
        {"edit", nbEdit, "001111011", 1},
        {"cancel", nbCancel, "001111100", 1},
        {"insert", nbInsert, "001111011", -1},
        {"cancel insert", nbCancel, "001111100", 1},
    };
    // The cursor starts on record 1, so first and prior are disabled.
    EXPECT_EQ(Enabled(nav), "001111100");
    for (const Step& s : steps) {
        SCOPED_TRACE(s.label);
        nav->BtnClick(s.click);
        EXPECT_EQ(Enabled(nav), s.enabled);
        EXPECT_EQ(form.d.RecNo(), s.recNo);
    }
    // Cancelling the insert leaves the record count at 3.
    EXPECT_EQ(form.d.RecordCount(), 3);
    EXPECT_TRUE(presenter.messages.empty());
}

TEST_F(ViewerTest, NavigatorOnAnEmptyOrClosedTable) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c", 0);
    {
        TForm1 form;
        TDBNavigator* nav = form.suiDBNavigator1;
        // With no records, only insert and edit are enabled.
        EXPECT_EQ(Enabled(nav), "000010100");
        nav->BtnClick(nbInsert);
        EXPECT_EQ(form.DDataSource1->rowCount(), 1);
        // The inserted record enables insert, post and cancel.
        EXPECT_EQ(Enabled(nav), "000010011");
        ASSERT_TRUE(Edit(form.DDataSource1, 0, 0, "新"));
        nav->BtnClick(nbPost);
        EXPECT_EQ(form.d.RecordCount(), 1);
        EXPECT_EQ(Cell(form.DDataSource1, 0, 0), "新");
        // Deleting the last record empties the grid.
        nav->BtnClick(nbDelete);
        EXPECT_EQ(form.d.RecordCount(), 0);
        EXPECT_EQ(form.DDataSource1->rowCount(), 0);
        // Deleting the only record brings back the empty table's buttons.
        EXPECT_EQ(Enabled(nav), "000010100");
    }
    // Without the detail file the detail table stays closed, with one load box.
    QFile::remove(Q(Path("table_m.cds")));
    presenter.messages.clear();
    TForm1 form;
    // A closed table disables every button.
    EXPECT_EQ(Enabled(form.suiDBNavigator1), "000000000");
    // Clicking every button anyway changes nothing and adds no box beyond the load box.
    for (int i = 0; i < kNavigateButtons; ++i) form.suiDBNavigator1->BtnClick(static_cast<TNavigateBtn>(i));
    EXPECT_EQ(presenter.messages.size(), 1u);
}

// ---- window ----

TEST_F(ViewerTest, WindowLayoutAndClose) {
    WriteMaster("table_b.cds", "c");
    WriteDetail("table_m.cds", "c");
    TForm1 form;
    EXPECT_EQ(form.windowTitle(), "VeloraB/S报表打印数据读取工具");
    // The starting size is 690 by 455, with a minimum width of 130.
    EXPECT_EQ(form.size(), QSize(690, 455));
    EXPECT_EQ(form.minimumWidth(), 130);
    EXPECT_EQ(form.suiCheckBox1->text(), "保存数据为XML");
    EXPECT_FALSE(form.suiCheckBox1->isChecked());
    // The save-as-XML box exists but is hidden and unchecked.
    EXPECT_TRUE(form.suiCheckBox1->isHidden());
    EXPECT_EQ(form.suiButton2->text(), "保存");
    EXPECT_EQ(form.suiButton1->text(), "关闭");
    EXPECT_EQ(form.Splitter1->orientation(), Qt::Vertical);
    ASSERT_EQ(form.Splitter1->count(), 2);
    EXPECT_EQ(form.Splitter1->widget(0), form.Panel1);
    EXPECT_EQ(form.Splitter1->widget(1), form.Panel2);
    EXPECT_TRUE(form.Panel1->isAncestorOf(form.suiDBGrid1));
    EXPECT_TRUE(form.Panel3->isAncestorOf(form.suiDBNavigator1));
    EXPECT_TRUE(form.Panel2->isAncestorOf(form.suiDBGrid2));
    // The navigator's panel is 21 pixels high.
    EXPECT_EQ(form.Panel3->height(), 21);

    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // After showing, the splitter gives the master pane 89 pixels.
    EXPECT_EQ(form.Splitter1->sizes()[0], 89);
    // suiButton1 is the close button. Closing hides the form and writes no XML, even though the
    // cds pair was loaded.
    QTest::mouseClick(form.suiButton1, Qt::LeftButton);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(Exists("table_b.xml"));
}

// Starts the viewer where QT_QPA_PLATFORM, DISPLAY and WAYLAND_DISPLAY are unset and then the
// pairs of `env` (NAME=value) set, `module` its module folder and the runtime folder in which it
// looks for a Wayland socket (none lies there); Qt names each library it loads.
void StartViewer(QProcess& viewer, const QStringList& env, const QStringList& args, const QString& module) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(name);
    // The runtime folder is set to the module folder, which holds no Wayland socket.
    environment.insert("XDG_RUNTIME_DIR", module);
    // Each pair splits at its first '='. For example, "DISPLAY=:99" sets DISPLAY to ":99", and any
    // later '=' stays in the value.
    for (const QString& pair : env) environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
    // Set after the pairs, so a pair cannot change the module folder.
    environment.insert("VELORA_MODULE_DIR", module);
    // This logging rule makes Qt report each library it loads on the error output.
    environment.insert("QT_LOGGING_RULES", "qt.core.library.debug=true");
    // Reading from the error output makes waitForReadyRead wait for what Qt logs.
    viewer.setReadChannel(QProcess::StandardError);
    viewer.setProcessEnvironment(environment);
    // The program started is the one TOLLIVER gives.
    viewer.start(TOLLIVER, args);
}

// The platform `plugin` is loaded (Qt names each library it loads), past the check for a display,
// and the viewer is still there: its window waits for a user. The viewer is ended then. Returns
// the error output read.
QByteArray ExpectWaitingOn(QProcess& viewer, const QByteArray& plugin) {
    // For "libqoffscreen.so" the text sought is libqoffscreen.so" loaded library, the end of the
    // quoted library path followed by Qt's words.
    const QByteArray loaded = plugin + "\" loaded library";
    QByteArray err;
    // The loop stops once the plugin is seen, when the viewer exits, or when 120 seconds pass with
    // no new output.
    while (!err.contains(loaded) && viewer.state() == QProcess::Running && viewer.waitForReadyRead(120000))
        err += viewer.readAllStandardError();
    EXPECT_TRUE(err.contains(loaded)) << err.toStdString();
    EXPECT_EQ(viewer.state(), QProcess::Running) << err.toStdString();
    // The viewer would wait for a user forever, so it is killed once the check is done.
    viewer.kill();
    viewer.waitForFinished();
    return err;
}

// The viewer is its window: where there is no display to show it on, none named or none of
// those named can be reached (an X display no server answers to, a Wayland socket that is gone),
// the program says so and exits 1 instead of being ended by Qt. A platform chosen by name (here
// offscreen, through the environment or Qt's own option) stands.
TEST(ViewerProgram, WithoutADisplayItSaysSoAndExitsWithOne) {
    // The name of a display that no server answers to.
    const std::string unused = testing_support::UnusedDisplay();
    const std::string said = "Tolliver: there is no display to show the viewer's window on";
    const struct {
        const char* what;
        QStringList env;  // NAME=value set after DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset
        QStringList args;
        // A status of -1 marks cases where the viewer should start and wait, not exit.
        int status;
        std::string err;  // what the error output holds
    } cases[] = {
        {"no display named", {}, {}, 1, said + "\n"},
        {"a display that cannot be opened", {Q("DISPLAY=" + unused)}, {}, 1,
         said + " (the display " + unused + " cannot be opened)\n"},
        {"xcb asked for, its display cannot be opened", {Q("DISPLAY=" + unused), "QT_QPA_PLATFORM=xcb"}, {}, 1,
         said + " (the display " + unused + " cannot be opened)\n"},
        {"a Wayland socket that is gone", {"WAYLAND_DISPLAY=wayland-gone"}, {}, 1,
         said + " (the Wayland display wayland-gone cannot be opened)\n"},
        {"a Wayland socket that is gone, a display that cannot be opened",
         {"WAYLAND_DISPLAY=wayland-gone", Q("DISPLAY=" + unused)}, {}, 1,
         said + " (the Wayland display wayland-gone cannot be opened and the display " + unused +
             " cannot be opened)\n"},
        {"the offscreen platform named", {Q("DISPLAY=" + unused), "QT_QPA_PLATFORM=offscreen"}, {}, -1, ""},
        {"the offscreen platform on the command line", {}, {"-platform", "offscreen"}, -1, ""},
    };
    QTemporaryDir module;
    ASSERT_TRUE(module.isValid());
    ASSERT_TRUE(QDir(module.path()).mkdir("data"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QProcess viewer;
        StartViewer(viewer, c.env, c.args, module.path());
        ASSERT_TRUE(viewer.waitForStarted());
        if (c.status == -1) {
            ExpectWaitingOn(viewer, "libqoffscreen.so");
            continue;
        }
        // The deadline only keeps a viewer that waits from hanging the test.
        ASSERT_TRUE(viewer.waitForFinished(120000)) << "the viewer was still running";
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(viewer.exitCode(), c.status);
        // The exact comparison also checks that Qt wrote nothing else to the error output.
        EXPECT_EQ(viewer.readAllStandardError().toStdString(), c.err);
    }
}

// --help is answered before a display is looked for: with none named, with a Wayland socket that
// is gone, and where the platform named cannot start (Qt would end the program), the viewer
// prints its usage and exits 0, saying nothing on its error output.
TEST(ViewerProgram, HelpNeedsNoDisplay) {
    QTemporaryDir module;
    ASSERT_TRUE(module.isValid());
    const QStringList screens[] = {
        {}, {"WAYLAND_DISPLAY=wayland-gone"}, {"WAYLAND_DISPLAY=wayland-gone", "QT_QPA_PLATFORM=wayland"}};
    for (const QStringList& env : screens) {
        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(env.join(' ').toStdString() + " " + help);
            QProcess viewer;
            StartViewer(viewer, env, {help}, module.path());
            ASSERT_TRUE(viewer.waitForFinished(120000)) << "the viewer was still running";
            EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(viewer.exitCode(), 0);
            // Only the first 23 bytes of the standard output are compared.
            EXPECT_EQ(viewer.readAllStandardOutput().left(23), "usage: Tolliver [-platf");
            EXPECT_EQ(viewer.readAllStandardError(), "");
        }
    }
}

// On a live X server (ctest's ViewerOnX11): a screen the server lacks counts as no display, and
// the viewer says so and exits 1; with a Wayland socket that is gone named beside the live
// display, the viewer's window waits on X, reached without Qt trying Wayland first (it would say
// so on the error output).
TEST(ViewerProgramOnX11, SeesPastWhatCannotBeReached) {
    const char* live = std::getenv("DISPLAY");
    // Skipped unless the run sets VELORA_EXPECT_X11 and a DISPLAY is present.
    if (!std::getenv("VELORA_EXPECT_X11") || !live) GTEST_SKIP() << "needs a live X server (scripts/run-on-xvfb.sh)";
    const std::string display = live;
    // run-on-xvfb.sh's server has one screen.
    const std::string screen9 = display.substr(0, display.find('.', display.rfind(':'))) + ".9";
    QTemporaryDir module;
    ASSERT_TRUE(module.isValid());
    ASSERT_TRUE(QDir(module.path()).mkdir("data"));
    {
        QProcess viewer;
        StartViewer(viewer, {Q("DISPLAY=" + screen9)}, {}, module.path());
        ASSERT_TRUE(viewer.waitForFinished(120000)) << "the viewer was still running";
        EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
        // A screen the server lacks ends the program with 1, not with a Qt abort.
        EXPECT_EQ(viewer.exitCode(), 1);
        EXPECT_EQ(viewer.readAllStandardError().toStdString(),
                  "Tolliver: there is no display to show the viewer's window on (the display " + screen9 +
                      " has no screen 9)\n");
    }
    QProcess viewer;
    StartViewer(viewer, {"WAYLAND_DISPLAY=wayland-gone", Q("DISPLAY=" + display)}, {}, module.path());
    ASSERT_TRUE(viewer.waitForStarted());
    const QByteArray err = ExpectWaitingOn(viewer, "libqxcb.so");
    // "ayland" matches both "Wayland" and "wayland", so any mention of a Wayland attempt fails the
    // test.
    EXPECT_FALSE(err.contains("ayland")) << err.toStdString();
}

}  // namespace
