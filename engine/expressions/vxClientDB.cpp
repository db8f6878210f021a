/*
 * Computes the expression fields of a client data set. AddExpressionField keeps one (text, field)
 * entry per field, making a calculated field while the table is closed. Once any expression
 * exists, DoBeforeOpen gives every data column a persistent field. For each record, DoOnCalcFields
 * parses every text again through CalculateExpression and stores the result through StoredValue.
 * CalcDataType and CurrentExpression are set before each parse because the identifier callback
 * GetFieldValue reads them to build literals from the current record.
 */
#include "engine/expressions/vxClientDB.h"

#include "platform/base/numfmt.h"

namespace {

// An empty result stores the empty value of the field's type (the field cuts texts to its size
// on a character boundary).
plat::FieldValue StoredValue(const TField& field, plat::FieldValue value) {
    // An empty variant means CalculateExpression left Value untouched, which happens when the text
    // is blank and no tree was built. Types outside the four keep the empty value.
    if (std::holds_alternative<std::monostate>(value)) {
        switch (field.DataType()) {
            case ftString: return AnsiString();
            case ftInteger: return int64_t{0};
            case ftBoolean: return false;
            case ftFloat: return 0.0;
            default: return value;
        }
    }
    return value;
}

}  // namespace

void TvxClientDataSet::RaiseUnsupportedType(const AnsiString& Where, int FieldType) {
    throw Exception(Where + plat::Format(G(" 中不支持 %s 类型表达式字段"), {plat::FieldTypeEnumName(FieldType)}));
}

void TvxClientDataSet::AddExpressionField(const AnsiString& FieldName, const AnsiString& Expression,
                                          uint8_t DataType) {
    // An existing field of that name, data or calculated, is reused, so an open table can only
    // re-register names that already have a field.
    TField* field = FindField(FieldName);
    if (!field) {
        if (Active()) throw Exception(G("表达式字段 ") + FieldName + G(" 只能在数据集关闭时添加"));
        TFieldType type;
        switch (DataType) {
            case 1: type = ftString; break;
            case 3: type = ftInteger; break;
            case 5: type = ftBoolean; break;
            case 6: type = ftFloat; break;
            // Only codes 1, 3, 5 and 6 map to a type. RaiseUnsupportedType never returns, so type
            // is set on every path that reaches CreateField.
            default: RaiseUnsupportedType("[AddExpressionField]", DataType);
        }
        field = CreateField(FieldName, type, 0, fkCalculated);
    }
    // A repeated name only swaps the text, so each field has one entry and is computed once per
    // record.
    for (ExpressionEntry& entry : Expressions) {
        if (entry.Field == field) {
            entry.Text = Expression;
            return;
        }
    }
    Expressions.push_back({Expression, field});
}

void TvxClientDataSet::DoBeforeOpen() {
    TClientDataSet::DoBeforeOpen();
    if (Expressions.empty()) return;
    // Every data column needs a persistent field next to the calculated ones.
    std::vector<TFieldDef> columns;
    // With a file name, the column list comes from a separate data set loaded from that file, not
    // from this table's own definitions.
    if (!FileName().empty()) {
        TClientDataSet probe;
        probe.LoadFromFile(FileName());
        columns = probe.FieldDefs().Items();
    } else {
        columns = FieldDefs().Items();
    }
    // Only columns with no field yet get one; existing and expression fields are left alone.
    for (const TFieldDef& def : columns)
        if (!FindField(def.Name)) CreateFieldFromDef(def);
}

void TvxClientDataSet::DoOnCalcFields() {
    TClientDataSet::DoOnCalcFields();
    // Expressions run in registration order and each result is stored at once, so an expression
    // that names another expression field reads whatever that field holds at that moment.
    for (const ExpressionEntry& entry : Expressions) {
        // Kept so GetFieldValue can name the failing expression in its error.
        CurrentExpression = entry.Text;
        plat::FieldValue value;
        CalculateExpression(entry.Text, entry.Field->DataType(), value);
        entry.Field->SetValue(StoredValue(*entry.Field, std::move(value)));
    }
}

void TvxClientDataSet::CalculateExpression(const AnsiString& Text, uint8_t DataType, plat::FieldValue& Value) {
    // Set before parsing because the callback reads every identifier in the target field's type,
    // not the named field's own type. For example, an integer expression naming a text field reads
    // that field with AsInteger.
    CalcDataType = DataType;
    TvxExpressionPtr tree = CreateExpression(
        Text, [this](const AnsiString& id, TvxParameterListPtr params) { return GetFieldValue(id, std::move(params)); });
    if (!tree) return;
    switch (DataType) {
        case ftString: Value = tree->AsString(); break;
        // AsInteger yields int32_t; it is widened to match the int64_t the field value holds for
        // integers.
        case ftInteger: Value = static_cast<int64_t>(tree->AsInteger()); break;
        case ftBoolean: Value = tree->AsBoolean(); break;
        case ftFloat: Value = tree->AsFloat(); break;
        default: RaiseUnsupportedType("CalculateExpression", DataType);
    }
}

TvxExpressionPtr TvxClientDataSet::GetFieldValue(const AnsiString& Identifier, TvxParameterListPtr ParameterList) {
    // Any argument list is refused, even an empty one such as "NAME()", because the parser passes
    // a list whenever a parenthesis follows the name.
    if (ParameterList)
        throw EExpression(plat::Format("Identifier %s does not require parameters", {Identifier}));
    TField* field = FindField(Identifier);
    if (!field)
        throw Exception(plat::Format(G("表达式 %s 计算出错，不能使用不存在的字段 %s"), {CurrentExpression, Identifier}));
    // The switch is on the expression's type, set by CalculateExpression, so the literal's type
    // always matches what the tree will read from it.
    switch (CalcDataType) {
        case ftString: case ftDate: case ftTime: case ftDateTime: case ftMemo: case ftFmtMemo:
        case ftFixedChar: case ftWideString:
            return std::make_unique<TvxStringLiteral>(field->AsString());
        case ftSmallint: case ftInteger: case ftWord: case ftAutoInc: case ftLargeint:
            return std::make_unique<TvxIntegerLiteral>(field->AsInteger());
        case ftFloat: case ftCurrency: case ftBCD:
            return std::make_unique<TvxFloatLiteral>(field->AsFloat());
        case ftBoolean:
            return std::make_unique<TvxBooleanLiteral>(field->AsBoolean());
        default:
            RaiseUnsupportedType("GetFieldValue", CalcDataType);
    }
}
