// The grids' view of a client data set: a table model over the records, and the data-source
// operations that the grids and the navigator run on the set (navigation and editing).
#pragma once
#include <QAbstractTableModel>
#include <QString>
#include <exception>
#include <vector>

#include "platform/data/dataset.h"

// Shows an error in the application's error box (title "Tolliver", stop icon).
void ApplicationShowException(const std::exception& error);

class TDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDataSetModel(TClientDataSet& dataSet, QObject* parent = nullptr);

    TClientDataSet& DataSet() const { return dataSet_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // Moves to the row, puts the record in edit mode and assigns the text to the field; the
    // record is posted by the navigator, by moving to another row or by saving.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

    // Grid row of the current record (the new row while inserting); -1 when there is none.
    int CurrentRow() const;
    // Makes the record shown in the grid row current; a pending edit is posted first, an
    // insert that was not changed is dropped. Errors are shown; returns false on one.
    bool GotoRow(int row);

    // Navigator operations; errors are shown in the error box.
    void First();
    void Prior();
    void Next();
    void Last();
    void Insert();
    void Delete();
    void Edit();
    void Post();
    void Cancel();

    // Re-reads the records after the set was loaded, saved or changed from outside.
    void Refresh();

signals:
    // The records, the current record or the state changed.
    void DataSetChanged();

private:
    template <typename Fn>
    bool Run(Fn&& fn);
    void ReadRecords();
    bool LiveRow(int row) const;
    QString SnapshotText(int row, int column) const;

    TClientDataSet& dataSet_;
    std::vector<QString> headers_;
    std::vector<std::vector<QString>> rows_;  // texts of the records as last read in browse state
    int insertRow_ = -1;  // grid row of the record being inserted
};
