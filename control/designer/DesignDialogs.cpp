// The designer's commands that fill a dialog from the grid, show it and write its values back.
#include <QComboBox>

#include "control/designer/C_design.h"
#include "engine/grid/ReportControl.h"
#include "engine/support/Utils.h"

void TdesignForm::act_openFileExecute() {
    if (!CanDropChanges()) return;
    ShowPageInfo();
}

void TdesignForm::act_setFieldExecute() {
    if (!CheckNameAndCell()) return;
}

void TdesignForm::act_HSpitCellExecute() {
    if (!CheckNameAndCell()) return;
}

void TdesignForm::SpeedButton20Click() {
    if (!CheckCell()) return;
}

void TdesignForm::SpeedButton5Click() {}

void TdesignForm::SpeedButton9Click() {}

void TdesignForm::SpeedButton3Click() {
    if (!CheckCell()) return;
}

void TdesignForm::SpeedButton19Click() {
    if (!CheckNameAndCell()) return;
}

void TdesignForm::act_propertyExecute() {
    if (!CheckNameIsEmppty(Main_RPT->ReportFileName)) return;
}

void TdesignForm::act_CellPropertyExecute() {
    // Name and cell are tested together: without a name both messages are shown.
    const bool named = CheckNameIsEmppty(Main_RPT->ReportFileName);
    if (!named || Main_RPT->SelectedCellCount() == 0) {
        ShowInfo(G("请选择单元格!!!"));
        return;
    }
}
