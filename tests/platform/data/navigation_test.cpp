// Navigation, bookmarks, editing, indexes and calculated fields.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/data/dataset.h"
#include "error_of.h"

namespace {

using plat::FieldValue;

// ID integer, NAME text(10); rows (1,b) (2,A) (3,a) (4,c) unless told otherwise.
void Fill(TClientDataSet& ds, std::vector<std::pair<int, const char*>> rows = {{1, "b"}, {2, "A"}, {3, "a"}, {4, "c"}}) {
    // Clearing FieldDefs first lets a set be filled again; the default names b, A, a, c test
    // case-insensitive ordering.
    ds.FieldDefs().Clear();
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("NAME", ftString, 10);
    ds.CreateDataSet();
    // Each row is appended and posted in order, so record numbers follow the list.
    for (auto [id, name] : rows) ds.AppendRecord({int64_t{id}, AnsiString(name)});
    // Leaves the cursor on record 1, matching the first-record state the tests expect.
    ds.First();
}

// Walks the whole set in cursor order and leaves the cursor at Eof, so callers reposition
// afterwards.
std::string Ids(TClientDataSet& ds) {
    std::string out;
    for (ds.First(); !ds.Eof(); ds.Next()) out += ds.FieldByName("ID")->AsString();
    return out;
}

std::string TempPath(const std::string& name) {
    // Uses the directory named by the environment variable when set, else /tmp.
    const char* dir = std::getenv("VELORA_MODULE_DIR");
    return std::string(dir ? dir : "/tmp") + "/" + name;
}

TEST(DataSetNavigation, BofEofAndRecNoFollowTheCursor) {
    TClientDataSet ds;
    Fill(ds, {{1, "a"}, {2, "b"}, {3, "c"}});
    EXPECT_TRUE(ds.Bof());
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 1);
    ds.Next();
    EXPECT_FALSE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 2);
    ds.Next();
    ds.Next();  // past the last: Eof, still on the last record
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    ds.Prior();
    EXPECT_FALSE(ds.Eof());
    EXPECT_EQ(ds.RecNo(), 2);
    ds.Prior();
    ds.Prior();
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 1);
    // MoveBy returns the steps actually taken: from record 1 of 3 only 2 are possible, and the
    // cursor stops on the last record with Eof set.
    EXPECT_EQ(ds.MoveBy(5), 2);
    EXPECT_TRUE(ds.Eof());
    ds.SetRecNo(2);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    // A record number past the end moves to the last record (3).
    ds.SetRecNo(99);
    EXPECT_EQ(ds.RecNo(), 3);
    ds.Last();
    EXPECT_TRUE(ds.Eof());
    EXPECT_EQ(ds.RecordCount(), 3);

    // An empty set has Bof and Eof both true, RecNo -1 and null fields, and Delete refuses to run.
    ds.EmptyDataSet();
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Bof() && ds.Eof());
    EXPECT_EQ(ds.RecNo(), -1);
    EXPECT_TRUE(ds.FieldByName("ID")->IsNull());
    EXPECT_EQ(ErrorOf([&] { ds.Delete(); }), "Cannot perform this operation on an empty dataset");
}

// A bookmark tracks its record rather than its position: after ID 1 is deleted and ID 9 inserted,
// it still finds ID 3, and only deleting that record invalidates it.
TEST(DataSetNavigation, BookmarksSurviveOtherChangesButNotTheirRecord) {
    TClientDataSet ds;
    Fill(ds);
    ds.SetRecNo(3);
    TBookmark third = ds.GetBookmark();
    ds.First();
    ds.Delete();  // removes ID 1
    // Insert goes before the current first record, shifting every other record's position.
    ds.Insert();
    ds.FieldByName("ID")->SetAsInteger(9);
    ds.Post();
    ds.GotoBookmark(third);
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    EXPECT_TRUE(ds.BookmarkValid(third));
    ds.Delete();
    EXPECT_FALSE(ds.BookmarkValid(third));
    EXPECT_EQ(ErrorOf([&] { ds.GotoBookmark(third); }), "Record not found");
}

TEST(DataSetEditing, EditPostCancelAppendInsertDelete) {
    TClientDataSet ds;
    Fill(ds, {{1, "a"}, {2, "b"}, {3, "c"}});
    ds.SetRecNo(2);
    ds.Edit();
    EXPECT_EQ(ds.State(), dsEdit);
    // Setting a field marks the record Modified; Cancel then brings back the posted value "b".
    ds.FieldByName("NAME")->SetAsString("x");
    EXPECT_TRUE(ds.Modified());
    ds.Cancel();
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "b");
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("y");
    ds.Post();
    EXPECT_EQ(ds.State(), dsBrowse);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "y");

    // Insert goes before the current record; Append at the end.
    ds.SetRecNo(2);
    // A new record has no record number until posted; Post places it at position 2, before ID 2,
    // giving 1, 7, 2, 3.
    ds.Insert();
    EXPECT_EQ(ds.RecNo(), -1);
    ds.FieldByName("ID")->SetAsInteger(7);
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(Ids(ds), "1723");
    ds.First();
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(8);
    ds.Cancel();  // back on the last record, nothing added
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    EXPECT_EQ(ds.RecordCount(), 4);

    // Moving posts a changed record and drops an untouched new one.
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(8);
    // Moving away posts the appended ID 8, giving five records.
    ds.First();
    EXPECT_EQ(Ids(ds), "17238");
    ds.Append();
    // This appended record was never changed, so moving drops it and the count stays 5.
    ds.First();
    EXPECT_EQ(ds.RecordCount(), 5);

    ds.SetRecNo(5);
    ds.Delete();  // the last: the cursor goes to the new last
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 3);
    ds.SetRecNo(2);
    // Deleting a middle record (ID 7) leaves the cursor on the record that followed it, ID 2.
    ds.Delete();
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);
    EXPECT_EQ(Ids(ds), "123");
}

TEST(DataSetEditing, EditOnAnEmptySetAppendsAndSavingPostsIt) {
    // The placeholder table: one text field of size 5 holding one space.
    TClientDataSet ds;
    ds.FieldDefs().Add(G("无表头数据"), ftString, 5);
    ds.CreateDataSet();
    // Edit on an empty set starts an insert instead, so the state is dsInsert.
    ds.Edit();
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName(G("无表头数据"))->SetAsString(" ");
    std::string path = TempPath("placeholder.cds");
    // Saving posts the pending insert first, which is why the state is back to dsBrowse and the
    // file holds one record.
    ds.SaveToFile(path);
    EXPECT_EQ(ds.State(), dsBrowse);

    TClientDataSet back;
    back.LoadFromFile(path);
    ASSERT_EQ(back.RecordCount(), 1);
    ASSERT_EQ(back.FieldCount(), 1);
    EXPECT_EQ(back.Fields(0)->FieldName(), G("无表头数据"));
    EXPECT_EQ(back.Fields(0)->Size(), 5);
    // The name, size 5 and the single space all survive the file round trip; the space is not
    // trimmed.
    EXPECT_EQ(back.Fields(0)->AsString(), " ");
}

TEST(DataSetEditing, RequiredFieldsAutoIncrementAndEvents) {
    TClientDataSet ds;
    // Auto-increment values are numbered from 1 as records are posted.
    ds.FieldDefs().Add("K", ftAutoInc);
    // The fourth argument marks NAME as required.
    ds.FieldDefs().Add("NAME", ftString, 10, true);
    ds.CreateDataSet();
    std::string log;
    ds.OnNewRecord = [&](TClientDataSet& d) {
        log += "new;";
        d.FieldByName("NAME")->SetAsString("dflt");
    };
    ds.BeforePost = [&](TClientDataSet&) { log += "post;"; };
    ds.BeforeDelete = [&](TClientDataSet&) { log += "delete;"; };
    ds.Append();
    EXPECT_FALSE(ds.Modified());  // values set for a new record do not count as changes
    ds.Post();
    ds.Append();
    ds.FieldByName("NAME")->Clear();
    EXPECT_EQ(ErrorOf([&] { ds.Post(); }), "Field 'NAME' must have a value");
    EXPECT_EQ(ds.State(), dsInsert);
    ds.FieldByName("NAME")->SetAsString("two");
    ds.Post();
    EXPECT_EQ(ds.FieldByName("K")->AsInteger(), 2);
    ds.First();
    EXPECT_EQ(ds.FieldByName("K")->AsInteger(), 1);
    EXPECT_EQ(ds.FieldByName("NAME")->AsString(), "dflt");
    ds.Delete();
    // The failed Post still logged "post;", so BeforePost runs before the required-field check:
    // two Appends, three Posts (one failing), one Delete.
    EXPECT_EQ(log, "new;post;new;post;post;delete;");
    // After Delete the set is in browse mode, so Post throws.
    EXPECT_EQ(ErrorOf([&] { ds.Post(); }), "Dataset not in edit or insert mode");
}

TEST(DataSetIndexes, IndexFieldNamesGroupsIgnoringCaseAndFollowsPosts) {
    TClientDataSet ds;
    Fill(ds);  // names b A a c
    TBookmark onA = 0;
    ds.SetRecNo(2);
    onA = ds.GetBookmark();
    // Ordering ignores case and keeps ties in natural order: A (2) and a (3), then b (1), c (4),
    // giving "2314".
    ds.SetIndexFieldNames("name");
    EXPECT_EQ(ds.FieldByName("ID")->AsInteger(), 2);  // the cursor stays on its record
    EXPECT_EQ(Ids(ds), "2314");  // A and a together, in their natural order
    ds.GotoBookmark(onA);
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("z");
    // Renaming ID 2 to "z" moves it to the end of the index, so the cursor follows it to RecNo 4.
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 4);
    ds.Append();
    ds.FieldByName("ID")->SetAsInteger(5);
    ds.FieldByName("NAME")->SetAsString("B");
    // "B" ties with "b" ignoring case and comes after it in natural order: a(3), b(1), B(5), so
    // RecNo is 3 and the order is "31542".
    ds.Post();
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(Ids(ds), "31542");
    ds.SetIndexFieldNames("");
    // An empty IndexFieldNames restores insertion order.
    EXPECT_EQ(Ids(ds), "12345");
    // An unknown field throws and IndexFieldNames stays empty.
    EXPECT_EQ(ErrorOf([&] { ds.SetIndexFieldNames("NOPE"); }), "Field 'NOPE' not found");
    EXPECT_EQ(ds.IndexFieldNames(), "");

    // A named index over NAME then ID, descending and case-sensitive; SetIndexName matches the
    // name ignoring case. Uppercase "B" sorts below the lowercase names, so the order is z(2),
    // c(4), b(1), a(3), B(5).
    ds.AddIndex("byName", "NAME;ID", ixDescending);
    ds.SetIndexName("BYNAME");
    EXPECT_EQ(Ids(ds), "24135");  // case-sensitive, descending: z c b a B
    EXPECT_EQ(ErrorOf([&] { ds.SetIndexName("other"); }), "Index 'other' not found");

    // The index is kept over closing and applied again at the next opening.
    std::vector<uint8_t> packet = ds.Data();
    ds.Close();
    ds.SetData(packet);
    EXPECT_EQ(Ids(ds), "24135");
}

TEST(DataSetCalculated, OnCalcFieldsFillsEachRecordAndFollowsEdits) {
    TClientDataSet ds;
    ds.CreateField("ID", ftInteger);
    // Calculated fields hold no stored data; their values come from OnCalcFields.
    TField* twice = ds.CreateField("TWICE", ftInteger, 0, fkCalculated);
    TField* label = ds.CreateField("LABEL", ftString, 0, fkCalculated);
    int calls = 0;
    ds.OnCalcFields = [&](TClientDataSet& d) {
        ++calls;
        EXPECT_EQ(d.State(), dsCalcFields);
        EXPECT_TRUE(d.FieldByName("TWICE")->IsNull());  // cleared before each call
        TField* id = d.FieldByName("ID");
        if (id->IsNull()) return;
        d.FieldByName("TWICE")->SetAsInteger(id->AsInteger() * 2);
        // 25 characters are set but the field keeps only its default size of 20.
        d.FieldByName("LABEL")->SetAsString(std::string(25, 'x'));
    };
    ds.CreateDataSet();
    EXPECT_EQ(calls, 0);  // nothing to calculate on an empty table
    // AppendRecord with one value sets only ID, and each posted record triggers OnCalcFields.
    ds.AppendRecord({int64_t{1}});
    ds.AppendRecord({int64_t{5}});
    ds.First();
    EXPECT_EQ(twice->AsInteger(), 2);
    ds.Next();
    EXPECT_EQ(twice->AsInteger(), 10);
    EXPECT_EQ(label->AsString().size(), 20u);  // texts cut to the default size
    ds.Edit();
    ds.FieldByName("ID")->SetAsInteger(7);
    EXPECT_EQ(twice->AsInteger(), 14);  // recalculated on change
    ds.Cancel();
    EXPECT_EQ(twice->AsInteger(), 10);
    // Calculated fields are writable only inside OnCalcFields, in dsCalcFields state.
    EXPECT_EQ(ErrorOf([&] { twice->SetAsInteger(3); }), "Dataset not in edit or insert mode");

    // Calculated fields are not part of the packet.
    TClientDataSet copy;
    // copy gets only the data field ID, so FieldCount is 1.
    copy.SetData(ds.Data());
    EXPECT_EQ(copy.FieldCount(), 1);
    EXPECT_EQ(copy.Fields(0)->FieldName(), "ID");
}

TEST(DataSetCalculated, FieldsMadeBeforeOpeningCarryExpressionStyleColumns) {
    // The table is saved to a file, closed, given a calculated field, and reopened from the file;
    // BeforeOpen creates persistent fields for the file's columns, except a name the calculated
    // field took.
    std::string path = TempPath("detail.cds");
    TClientDataSet ds;
    ds.FieldDefs().Add("QTY", ftInteger);
    ds.FieldDefs().Add("NAME", ftString, 10);
    ds.FieldDefs().Add("NOTE", ftString, 10);
    ds.CreateDataSet();
    ds.AppendRecord({int64_t{2}, AnsiString("a"), AnsiString("n1")});
    ds.AppendRecord({int64_t{3}, AnsiString("b"), AnsiString("n2")});
    ds.SaveToFile(path);
    ds.SetFileName(path);
    ds.Close();

    // Creating NOTE as a calculated field before opening takes that name, so BeforeOpen skips the
    // file's NOTE column.
    ds.CreateField("TOTAL", ftInteger, 0, fkCalculated);
    ds.CreateField("NOTE", ftString, 0, fkCalculated);
    int opened = 0;
    ds.BeforeOpen = [&](TClientDataSet& d) {
        ++opened;
        TClientDataSet columns;
        // The file is loaded into a temporary set and closed so only its field definitions are
        // read.
        columns.LoadFromFile(d.FileName());
        columns.Close();
        for (const TFieldDef& def : columns.FieldDefs().Items())
            if (!d.FindField(def.Name)) d.CreateFieldFromDef(def);
    };
    ds.OnCalcFields = [](TClientDataSet& d) {
        // "qty" finds QTY because field lookup ignores case.
        d.FieldByName("TOTAL")->SetAsInteger(d.FieldByName("qty")->AsInteger() * 3);
        d.FieldByName("NOTE")->SetAsString(d.FieldByName("NAME")->AsString() + "!");
    };
    ds.Open();
    std::vector<std::string> names;
    for (TField* f : ds.FieldList()) names.push_back(f->FieldName());
    // Fields created before opening come first, then those BeforeOpen added in the file's column
    // order.
    EXPECT_EQ(names, (std::vector<std::string>{"TOTAL", "NOTE", "QTY", "NAME"}));
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(ds.FieldByName("TOTAL")->AsInteger(), 6);
    EXPECT_EQ(ds.FieldByName("NOTE")->AsString(), "a!");
    ds.Next();
    EXPECT_EQ(ds.FieldByName("TOTAL")->AsInteger(), 9);

    // Reopening finds the fields made the first time; the hidden column is still saved.
    ds.Close();
    // The second opening runs BeforeOpen again, but every column already has a field, so the count
    // stays at 4.
    ds.Open();
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(ds.FieldCount(), 4);
    TClientDataSet copy;
    copy.SetData(ds.Data());
    // The stored NOTE column is still in the packet with its file value "n1", not the calculated
    // "a!".
    EXPECT_EQ(copy.FieldByName("NOTE")->AsString(), "n1");
}

TEST(DataSetCalculated, AFailingCalculationOrAMissingColumnLeavesTheSetClosed) {
    TClientDataSet source;
    Fill(source);
    std::vector<uint8_t> packet = source.Data();

    TClientDataSet ds;
    ds.CreateField("ID", ftInteger);
    ds.CreateField("C", ftInteger, 0, fkCalculated);
    // OnCalcFields runs while SetData opens the set, so this exception aborts the opening.
    ds.OnCalcFields = [](TClientDataSet&) { throw Exception("boom"); };
    EXPECT_EQ(ErrorOf([&] { ds.SetData(packet); }), "boom");
    // After the failure the set is closed and holds no records.
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.RecordCount(), 0);

    TClientDataSet missing;
    missing.CreateField("PRICE", ftFloat);
    // A persistent data field with no matching column in the packet stops the opening and names
    // that field.
    EXPECT_EQ(ErrorOf([&] { missing.SetData(packet); }), "Field 'PRICE' not found");
    EXPECT_FALSE(missing.Active());
    TClientDataSet wrongType;
    wrongType.CreateField("ID", ftString);
    // A persistent field whose type differs from the packet's column fails with both type names.
    EXPECT_EQ(ErrorOf([&] { wrongType.SetData(packet); }),
              "Type mismatch for field 'ID', expecting: String actual: Integer");

    TClientDataSet noSource;
    // Open needs a file name, a provider or a data packet; with none it throws.
    EXPECT_EQ(ErrorOf([&] { noSource.Open(); }), "Missing data provider or data packet");
}

}  // namespace
