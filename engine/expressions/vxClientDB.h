// The in-memory table of master and detail data: a client data set with expression fields,
// calculated columns whose value in each record is an expression over the record's fields.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/expressions/vxExpressions.h"
#include "platform/data/dataset.h"

class TvxClientDataSet : public TClientDataSet {
public:
    TvxClientDataSet() = default;
    ~TvxClientDataSet() override = default;

    // Registers an expression field (DataType 1 text, 3 integer, 5 Boolean, 6 float); creates a
    // calculated field when the closed table has none of that name. A second call for the same
    // name replaces the expression. On an open table a name without a field is refused.
    void AddExpressionField(const AnsiString& FieldName, const AnsiString& Expression, uint8_t DataType);
    // Evaluates Text for the current record; Value stays empty when the text holds no expression.
    void CalculateExpression(const AnsiString& Text, uint8_t DataType, plat::FieldValue& Value);
    // The identifier callback: a literal holding the named field's value in the current record,
    // read in the type of the expression field being computed.
    TvxExpressionPtr GetFieldValue(const AnsiString& Identifier, TvxParameterListPtr ParameterList);
    [[noreturn]] static void RaiseUnsupportedType(const AnsiString& Where, int FieldType);

protected:
    void DoBeforeOpen() override;
    void DoOnCalcFields() override;

private:
    struct ExpressionEntry {
        AnsiString Text;
        TField* Field;
    };
    uint8_t CalcDataType = 0;
    std::vector<ExpressionEntry> Expressions;
    AnsiString CurrentExpression;
};
