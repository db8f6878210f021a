// The viewer's window: the master table above the detail table, a navigator, save and close.
#pragma once
#include <QWidget>

#include "platform/data/dataset.h"
#include "viewer/DBNavigator.h"
#include "viewer/DataSetModel.h"

class QCheckBox;
class QPushButton;
class QSplitter;
class QTableView;

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Creates the window and loads the data files (errors are shown in the error box).
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The program folder (GBK, no trailing separator) and the four data files in it.
    const AnsiString& AppDir() const { return appDir_; }
    // A data file by the name the viewer writes; FoundDataFile: the existing file of that name
    // in any letter case, for reading.
    AnsiString DataFile(const char* name) const;
    AnsiString FoundDataFile(const char* name) const;

    void FormCreate();
    void suiDBGrid1DblClick();
    void suiDBGrid2DblClick();
    void suiButton1Click();
    void suiButton2Click();

    TClientDataSet m;
    TClientDataSet d;
    TDataSetModel* mDataSource2;
    TDataSetModel* DDataSource1;

    QWidget* Panel1;
    QTableView* suiDBGrid1;
    QWidget* Panel3;
    TDBNavigator* suiDBNavigator1;
    QCheckBox* suiCheckBox1;
    QPushButton* suiButton2;
    QPushButton* suiButton1;
    QSplitter* Splitter1;
    QWidget* Panel2;
    QTableView* suiDBGrid2;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* MakeGrid(TDataSetModel* source, QWidget* parent);
    void FollowDataSet(QTableView* grid, TDataSetModel* source);

    AnsiString appDir_;
    bool loadedXml_ = false;  // the tables came from the .xml pair, so they are saved to it
};
