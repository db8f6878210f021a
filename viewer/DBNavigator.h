// The data navigator: nine buttons that move through and edit the table of its data source.
#pragma once
#include <QMetaObject>
#include <QWidget>
#include <array>

class QToolButton;
class TDataSetModel;

enum TNavigateBtn { nbFirst, nbPrior, nbNext, nbLast, nbInsert, nbDelete, nbEdit, nbPost, nbCancel };
constexpr int kNavigateButtons = 9;

class TDBNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TDBNavigator(QWidget* parent = nullptr);

    TDataSetModel* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSetModel* source);
    QToolButton* Button(TNavigateBtn button) const { return buttons_[static_cast<size_t>(button)]; }
    // What a click on the button does; delete asks first.
    void BtnClick(TNavigateBtn button);

private:
    void UpdateButtons();

    TDataSetModel* dataSource_ = nullptr;
    QMetaObject::Connection sourceLink_;
    QMetaObject::Connection sourceGone_;
    std::array<QToolButton*, kNavigateButtons> buttons_{};
};
