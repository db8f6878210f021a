// The designer's commands that fill a dialog from the grid, show it and write its values back.
#include <QComboBox>

#include "control/designer/BorderForm.h"
#include "control/designer/C_design.h"
#include "control/designer/ColorForm.h"
#include "control/designer/DefineFields.h"
#include "control/designer/MarginForm.h"
#include "control/designer/PropertyForm.h"
#include "control/designer/SelectField.h"
#include "control/designer/SmallDialogs.h"
#include "engine/grid/ReportControl.h"
#include "platform/ui/messages.h"

namespace {
// Collects the names in the run's field list that detail selects; act_propertyExecute asks for
// both lists.
std::vector<AnsiString> FieldNames(const TReportRun& run, bool detail) {
    std::vector<AnsiString> names;
    for (TField* f : run.GetFieldList(detail)) names.push_back(f->FieldName());
    return names;
}
}  // namespace

void TdesignForm::act_openFileExecute() {
    if (!CanDropChanges()) return;
    AnsiString path;
    // A cancelled choice leaves the path empty, which OpenTemplateFile ignores.
    AskStyleFilePath(path);
    OpenTemplateFile(path);
}

void TdesignForm::act_setFieldExecute() {
    if (!CheckNameAndCell()) return;
    AnsiString text;
    SelectField(1, text, *Main_run);
    // An empty choice leaves the focus cell's text as it was.
    if (!text.empty()) Main_RPT->SetFocusCellText(text);
}

void TdesignForm::act_HSpitCellExecute() {
    if (!CheckNameAndCell()) return;
    // The dialog offers 2 parts to start with.
    int32_t count = 2;
    if (AskVSplitCount(count)) Main_RPT->DivideCells(count);
}

void TdesignForm::SpeedButton20Click() {
    if (!CheckCell()) return;
    // The dialog starts at the focus line's current height.
    int32_t height = Main_RPT->GetFocusLineHeight();
    if (AskLineHeight(height)) Main_RPT->SetLinesHeight(height);
}

void TdesignForm::SpeedButton5Click() { ShowRegUnicodeDialog(); }

void TdesignForm::SpeedButton9Click() {
    // The Save callback saves, then reports success only when the grid is left unchanged, which
    // EditDefineFields needs before it shows its closing message.
    EditDefineFields(Main_RPT->ExpressionList, DetailDataFields(*Main_run), [this] {
        act_SaveExecute();
        return !GridChanged();
    });
}

void TdesignForm::SpeedButton3Click() {
    if (CheckCell()) EditCellBorders(*Main_RPT);
}

void TdesignForm::SpeedButton19Click() {
    if (CheckNameAndCell()) EditCellColors(*Main_RPT);
}

void TdesignForm::act_propertyExecute() {
    if (!CheckNameIsEmppty(Main_RPT->ReportFileName)) return;
    // The report is saved only when EditReportSettings returns true.
    if (EditReportSettings(*Main_RPT, FieldNames(*Main_run, false), FieldNames(*Main_run, true))) act_SaveExecute();
}

void TdesignForm::act_CellPropertyExecute() {
    // Name and cell are tested together: without a name both messages are shown.
    const bool named = CheckNameIsEmppty(Main_RPT->ReportFileName);
    // An unnamed report fails here even with cells selected.
    if (!named || Main_RPT->SelectedCellCount() == 0) {
        ShowInfo(G("请选择单元格!!!"));
        return;
    }
    EditCellProperties(*Main_RPT);
}
