/*
 * A row of nine tool buttons that drive a TDataSetModel. Each click goes through BtnClick to the
 * matching model call, and UpdateButtons enables or disables each button from the state of the
 * model's data set. The navigator follows the model given to SetDataSource: it re-runs
 * UpdateButtons whenever the model emits DataSetChanged, and it clears its pointer when the model
 * is destroyed, so a click after that does nothing.
 */
#include "viewer/DBNavigator.h"

#include <QHBoxLayout>
#include <QToolButton>

#include "platform/ui/handler.h"
#include "platform/ui/ui.h"
#include "viewer/DataSetModel.h"

namespace {

// Object name, button text and tooltip for one navigator button.
struct ButtonLook {
    const char* name;
    const char* glyph;
    const char* hint;
};
// Indexed by TNavigateBtn, so the entries must stay in the enum's order: entry i becomes the
// button for static_cast<TNavigateBtn>(i).
constexpr ButtonLook kLooks[kNavigateButtons] = {
    {"nbFirst", "|\u25C0", "First record"},  {"nbPrior", "\u25C0", "Prior record"},
    {"nbNext", "\u25B6", "Next record"},     {"nbLast", "\u25B6|", "Last record"},
    {"nbInsert", "+", "Insert record"},      {"nbDelete", "\u2212", "Delete record"},
    {"nbEdit", "\u25B2", "Edit record"},     {"nbPost", "\u2714", "Post edit"},
    {"nbCancel", "\u2716", "Cancel edit"},
};

}  // namespace

TDBNavigator::TDBNavigator(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < kNavigateButtons; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kLooks[i].name));
        button->setText(QString::fromUtf8(kLooks[i].glyph));
        button->setToolTip(QString::fromLatin1(kLooks[i].hint));
        button->setFixedSize(24, 21);
        button->setAutoRaise(false);
        const auto which = static_cast<TNavigateBtn>(i);
        // Each button captures its own enum value, so the one BtnClick serves all nine.
        connect(button, &QToolButton::clicked, this, plat::Handler([this, which] { BtnClick(which); }));
        layout->addWidget(button);
        buttons_[static_cast<size_t>(i)] = button;
    }
    // No source is set yet, so this starts every button disabled.
    UpdateButtons();
}

void TDBNavigator::SetDataSource(TDataSetModel* source) {
    // Setting the same model again keeps the existing connections instead of adding duplicates.
    if (source == dataSource_) return;
    disconnect(sourceLink_);
    disconnect(sourceGone_);
    dataSource_ = source;
    if (source) {
        sourceLink_ = connect(source, &TDataSetModel::DataSetChanged, this, &TDBNavigator::UpdateButtons);
        // Clears the pointer when the model goes away, so BtnClick and UpdateButtons stop reaching
        // into it.
        sourceGone_ = connect(source, &QObject::destroyed, this, [this] {
            dataSource_ = nullptr;
            UpdateButtons();
        });
    }
    UpdateButtons();
}

void TDBNavigator::BtnClick(TNavigateBtn button) {
    // Rechecking the enabled state makes a direct call, not only a click, obey the rules of
    // UpdateButtons.
    if (!dataSource_ || !Button(button)->isEnabled()) return;
    switch (button) {
        case nbFirst: dataSource_->First(); break;
        case nbPrior: dataSource_->Prior(); break;
        case nbNext: dataSource_->Next(); break;
        case nbLast: dataSource_->Last(); break;
        case nbInsert: dataSource_->Insert(); break;
        case nbDelete:
            // Any answer other than cancel deletes the current record.
            if (plat::CurrentPresenter().MessageBox(G("删除记录吗？"), G("确认"),
                                                    plat::MB_OKCANCEL | plat::MB_ICONQUESTION) != plat::IDCANCEL)
                dataSource_->Delete();
            break;
        case nbEdit: dataSource_->Edit(); break;
        case nbPost: dataSource_->Post(); break;
        case nbCancel: dataSource_->Cancel(); break;
    }
}

// Moving back needs a set not at its start, moving on one not at its end; delete needs a
// record; edit needs a set in browse state, post and cancel one in edit or insert state.
void TDBNavigator::UpdateButtons() {
    const TClientDataSet* set = dataSource_ ? &dataSource_->DataSet() : nullptr;
    const bool active = set && set->Active();
    const bool editing = active && (set->State() == dsEdit || set->State() == dsInsert);
    const bool up = active && !set->Bof();
    const bool down = active && !set->Eof();
    Button(nbFirst)->setEnabled(up);
    Button(nbPrior)->setEnabled(up);
    Button(nbNext)->setEnabled(down);
    Button(nbLast)->setEnabled(down);
    Button(nbInsert)->setEnabled(active);
    // Bof and Eof together mean the set holds no records; set is only dereferenced here when
    // active is true.
    Button(nbDelete)->setEnabled(active && !(set->Bof() && set->Eof()));
    Button(nbEdit)->setEnabled(active && !editing);
    Button(nbPost)->setEnabled(editing);
    Button(nbCancel)->setEnabled(editing);
}
