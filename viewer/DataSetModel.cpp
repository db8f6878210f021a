/*
 * A Qt table model over a TClientDataSet that keeps a text snapshot of every record and reads the
 * record being edited or inserted straight from its fields. Each move or edit runs through Run,
 * which resets the model, re-reads the snapshot and emits DataSetChanged whatever happens, then
 * shows any error in a message box. insertRow_ marks where an inserted record appears among the
 * snapshot rows, or is -1. CurrentRow, SnapshotText and GotoRow all shift row numbers around that
 * position.
 */
#include "viewer/DataSetModel.h"

#include "platform/ui/ui.h"
#include "platform/base/qtext.h"

using plat::ToQ;

// Reports an error to the user in a message box with a stop icon.
void ApplicationShowException(const std::exception& error) {
    plat::CurrentPresenter().MessageBox(error.what(), "Tolliver", plat::MB_OK | plat::MB_ICONSTOP);
}

namespace {


// True while a record is being edited or inserted, the states in which the current row is live
// rather than taken from the snapshot.
bool Editing(const TClientDataSet& set) { return set.State() == dsEdit || set.State() == dsInsert; }

// Memos and binary values are shown as "(MEMO)", "(BLOB)" and the like and not edited in a cell.
bool EditableInCell(TFieldType type) {
    switch (type) {
        case ftBytes: case ftVarBytes: case ftBlob: case ftMemo: case ftGraphic: case ftFmtMemo:
        case ftParadoxOle: case ftDBaseOle: case ftTypedBinary: case ftOraBlob: case ftOraClob:
            return false;
        default:
            return true;
    }
}

}  // namespace

TDataSetModel::TDataSetModel(TClientDataSet& dataSet, QObject* parent) : QAbstractTableModel(parent), dataSet_(dataSet) {
    Refresh();
}

// Wraps each operation in one model reset. Records are re-read even when fn throws, so the view
// matches whatever state the set was left in. If both steps fail, the first message is shown, and
// a failed re-read leaves no rows. Returns true only when neither step threw.
template <typename Fn>
bool TDataSetModel::Run(Fn&& fn) {
    bool failed = false;
    AnsiString message;
    beginResetModel();
    try {
        fn();
    } catch (const std::exception& e) {
        failed = true;
        message = e.what();
    }
    try {
        ReadRecords();
    } catch (const std::exception& e) {
        if (!failed) message = e.what();
        failed = true;
        rows_.clear();
    }
    endResetModel();
    emit DataSetChanged();
    if (failed) ApplicationShowException(Exception(message));
    return !failed;
}

// Re-reads field names always, and the records when the set is browsing (while a record is
// edited the other rows cannot change). Walking the records keeps the cursor where it was.
void TDataSetModel::ReadRecords() {
    headers_.clear();
    if (!dataSet_.Active()) {
        rows_.clear();
        insertRow_ = -1;
        return;
    }
    for (TField* field : dataSet_.FieldList()) headers_.push_back(ToQ(field->FieldName()));
    if (dataSet_.State() == dsInsert) {
        // Keeps a known insert position inside the snapshot, or else puts it after the last row:
        // with 5 rows and insertRow_ -1 it becomes 5.
        if (insertRow_ < 0 || insertRow_ > static_cast<int>(rows_.size())) insertRow_ = static_cast<int>(rows_.size());
        return;
    }
    insertRow_ = -1;
    // In any other state that is not browsing, the old snapshot is kept.
    if (dataSet_.State() != dsBrowse) return;
    rows_.clear();
    if (dataSet_.IsEmpty()) return;
    // The cursor position is saved first because the walk below ends at Eof.
    const bool bof = dataSet_.Bof(), eof = dataSet_.Eof();
    const TBookmark mark = dataSet_.GetBookmark();
    rows_.reserve(static_cast<size_t>(dataSet_.RecordCount()));
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) {
        std::vector<QString> row;
        row.reserve(dataSet_.FieldList().size());
        for (TField* field : dataSet_.FieldList()) row.push_back(ToQ(field->DisplayText()));
        rows_.push_back(std::move(row));
    }
    // Restores the cursor: a set at its start or end goes back there, otherwise to the saved
    // bookmark.
    if (bof) dataSet_.First();
    else if (eof) dataSet_.Last();
    else dataSet_.GotoBookmark(mark);
}

void TDataSetModel::Refresh() {
    Run([] {});
}

int TDataSetModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !dataSet_.Active()) return 0;
    // One extra row for the record being inserted.
    return static_cast<int>(rows_.size()) + (insertRow_ >= 0 ? 1 : 0);
}

int TDataSetModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid() || !dataSet_.Active()) return 0;
    return static_cast<int>(headers_.size());
}

int TDataSetModel::CurrentRow() const {
    if (!dataSet_.Active()) return -1;
    if (dataSet_.State() == dsInsert) return insertRow_;
    // RecNo counts from 1, so record 3 is row 2; a RecNo of 0 or less gives no current row.
    int recNo = dataSet_.RecNo();
    return recNo > 0 ? recNo - 1 : -1;
}

bool TDataSetModel::LiveRow(int row) const { return Editing(dataSet_) && row == CurrentRow(); }

QString TDataSetModel::SnapshotText(int row, int column) const {
    // Rows past the inserted record map one lower in the snapshot: with insertRow_ 2, row 4 reads
    // rows_[3].
    if (insertRow_ >= 0 && row > insertRow_) --row;
    if (row < 0 || row >= static_cast<int>(rows_.size())) return {};
    const auto& texts = rows_[static_cast<size_t>(row)];
    if (column < 0 || column >= static_cast<int>(texts.size())) return {};
    return texts[static_cast<size_t>(column)];
}

QVariant TDataSetModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !dataSet_.Active()) return {};
    if (role != Qt::DisplayRole && role != Qt::EditRole) return {};
    // Only the current row during an edit or insert is read from the fields, so changes not yet
    // posted show there.
    if (!LiveRow(index.row())) return SnapshotText(index.row(), index.column());
    try {
        TField* field = dataSet_.Fields(index.column());
        // Editors get the raw AsString value and the view gets the field's formatted DisplayText.
        return ToQ(role == Qt::EditRole ? field->AsString() : field->DisplayText());
    } catch (const std::exception&) {
        return {};
    }
}

QVariant TDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= static_cast<int>(headers_.size())) return {};
        return headers_[static_cast<size_t>(section)];
    }
    // The record indicator: current record, record in edit, new record.
    if (section != CurrentRow()) return QString();
    switch (dataSet_.State()) {
        case dsEdit: return QStringLiteral("I");
        case dsInsert: return QStringLiteral("*");
        default: return QStringLiteral("\u25B6");
    }
}

Qt::ItemFlags TDataSetModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() < dataSet_.FieldCount()) {
        const TField* field = dataSet_.FieldList()[static_cast<size_t>(index.column())];
        // Calculated fields and memo or binary types stay read-only.
        if (!field->Calculated() && EditableInCell(field->DataType())) result |= Qt::ItemIsEditable;
    }
    return result;
}

bool TDataSetModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || !dataSet_.Active()) return false;
    if (!(flags(index) & Qt::ItemIsEditable)) return false;
    const int row = index.row(), column = index.column();
    // GotoRow returns true without moving for a negative row, so the second check rejects a write
    // that did not reach the row.
    if (row != CurrentRow() && !GotoRow(row)) return false;
    if (row != CurrentRow()) return false;
    const AnsiString text = plat::FromQ(value.toString());
    bool ok = true;
    AnsiString message;
    try {
        TField* field = dataSet_.Fields(column);
        // Only a changed value puts the set into edit state, so retyping the same text leaves it
        // browsing.
        if (field->AsString() != text) {
            dataSet_.Edit();
            field->SetAsString(text);
        }
    } catch (const std::exception& e) {
        ok = false;
        message = e.what();
    }
    // Repaints the whole row, refreshes its record indicator and tells the navigator, without the
    // full model reset that Run does.
    const int last = std::max(0, columnCount() - 1);
    emit dataChanged(this->index(row, 0), this->index(row, last));
    emit headerDataChanged(Qt::Vertical, row, row);
    emit DataSetChanged();
    if (!ok) ApplicationShowException(Exception(message));
    return ok;
}

bool TDataSetModel::GotoRow(int row) {
    if (row < 0 || row == CurrentRow() || !dataSet_.Active()) return true;
    return Run([&] {
        int target = row;
        if (dataSet_.State() == dsInsert) {
            // Leaving a new record posts it when it was changed and drops it otherwise.
            if (dataSet_.Modified()) {
                dataSet_.Post();
            } else {
                dataSet_.Cancel();
                // Dropping the unchanged new record shifts the rows below it up: with insertRow_
                // 2, a click on row 4 gives target 3 and moves to RecNo 4.
                if (row > insertRow_) --target;
            }
            insertRow_ = -1;
        }
        dataSet_.SetRecNo(target + 1);
    });
}

// Each move and edit runs through Run, so the view and navigator refresh after every one, even a
// failed one.
void TDataSetModel::First() { Run([&] { dataSet_.First(); }); }
void TDataSetModel::Prior() { Run([&] { dataSet_.Prior(); }); }
void TDataSetModel::Next() { Run([&] { dataSet_.Next(); }); }
void TDataSetModel::Last() { Run([&] { dataSet_.Last(); }); }

void TDataSetModel::Insert() {
    Run([&] {
        // A pending edit or insert is posted or dropped first and the snapshot re-read, so
        // CurrentRow and rows_ describe the set the new record goes into.
        if (Editing(dataSet_)) {
            if (dataSet_.Modified()) dataSet_.Post();
            else dataSet_.Cancel();
            insertRow_ = -1;
            ReadRecords();
        }
        const int row = CurrentRow();
        dataSet_.Insert();
        // The new record shows at the current row, or after the last row when there is no current
        // record.
        insertRow_ = row < 0 ? static_cast<int>(rows_.size()) : row;
    });
}

void TDataSetModel::Delete() { Run([&] { dataSet_.Delete(); }); }
void TDataSetModel::Edit() { Run([&] { dataSet_.Edit(); }); }
void TDataSetModel::Post() { Run([&] { dataSet_.Post(); }); }
void TDataSetModel::Cancel() { Run([&] { dataSet_.Cancel(); }); }
