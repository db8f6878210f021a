#include <gtest/gtest.h>

#include "engine/expressions/vxClientDB.h"

namespace {

// A closed table with columns QTY (integer), PRICE (float), NAME, CODE (text), FLAG (Boolean)
// and one record, saved as a packet and loaded the way the report run does.
std::unique_ptr<TvxClientDataSet> Table(const std::vector<std::pair<const char*, std::pair<const char*, uint8_t>>>& fields,
                                        double price = 2.5) {
    TClientDataSet source;
    source.FieldDefs().Add("QTY", ftInteger);
    source.FieldDefs().Add("PRICE", ftFloat);
    source.FieldDefs().Add("NAME", ftString, 30);
    source.FieldDefs().Add("CODE", ftString, 30);
    source.FieldDefs().Add("FLAG", ftBoolean);
    source.CreateDataSet();
    source.AppendRecord({int64_t{5}, price, AnsiString("abcdefghijkl"), AnsiString("XYZ0123456789"), true});
    auto table = std::make_unique<TvxClientDataSet>();
    TMemoryStream packet;
    source.SaveToStream(packet);
    packet.SetPosition(0);
    table->LoadFromStream(packet);
    table->Close();
    for (auto& f : fields) table->AddExpressionField(f.first, f.second.first, f.second.second);
    table->SetData(source.Data());
    return table;
}

}  // namespace

TEST(ExpressionFields, ValuesReadInTheExpressionFieldsType) {
    struct {
        const char* expression;
        uint8_t type;
        const char* text;
    } cases[] = {
        {"QTY * 3", 3, "15"},
        {"QTY * 1.5", 3, "0"},         // a float node read as an integer
        {"PRICE * QTY", 6, "12.5"},
        {"PRICE", 3, "2"},             // 2.5 rounds to even
        {"NAME + '/' + CODE", 1, "abcdefghijkl/XYZ0123"},  // cut to 20 bytes
        {"QTY + 1", 1, "51"},
        {"qty * 2", 3, "10"},
        {"FLAG = TRUE", 5, "True"},
        {"   ", 6, "0"},
    };
    for (auto& c : cases) {
        auto table = Table({{"E", {c.expression, c.type}}});
        ASSERT_TRUE(table->Active()) << c.expression;
        EXPECT_EQ(table->FieldByName("E")->AsString(), c.text) << c.expression;
    }
}

TEST(ExpressionFields, Errors) {
    struct {
        const char* expression;
        uint8_t type;
        const char* message;
    } cases[] = {
        {"QTY()", 3, "Identifier QTY does not require parameters"},
        {"NOPE + 1", 3, "表达式 NOPE + 1 计算出错，不能使用不存在的字段 NOPE"},
        {"QTY > 5", 5, nullptr},  // a numeric field cannot be read as a Boolean
    };
    for (auto& c : cases) {
        try {
            Table({{"E", {c.expression, c.type}}});
            ADD_FAILURE() << c.expression;
        } catch (const std::exception& e) {
            if (c.message) {
                EXPECT_EQ(plat::FromGbk(e.what()), c.message);
            }
        }
    }
    try {
        Table({{"E", {"1", 9}}});
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_EQ(plat::FromGbk(e.what()), "[AddExpressionField] 中不支持 ftDate 类型表达式字段");
    }
}

TEST(ExpressionFields, SameNameTwiceKeepsTheLastExpressionAndOrderMatters) {
    auto table = Table({{"E", {"QTY", 3}}, {"E", {"QTY * 4", 3}}, {"F", {"E + 1", 3}}});
    EXPECT_EQ(table->FieldByName("E")->AsInteger(), 20);
    EXPECT_EQ(table->FieldByName("F")->AsInteger(), 21);
    auto later = Table({{"F", {"G + 1", 3}}, {"G", {"QTY", 3}}});
    EXPECT_EQ(later->FieldByName("F")->AsInteger(), 1);  // G is still empty when F is computed
    // A data column named like an expression field is hidden by it.
    auto hidden = Table({{"QTY", {"100", 3}}});
    EXPECT_EQ(hidden->FieldByName("QTY")->AsInteger(), 100);
    EXPECT_EQ(hidden->FieldByName("PRICE")->AsFloat(), 2.5);
}

TEST(ExpressionFields, TextValuesAreNotCutInsideACharacter) {
    // 19 ASCII bytes then a double-byte character: 21 bytes, cut to 20 on a boundary.
    auto table = Table({{"E", {G("'abcdefghijklmnopqrs' + '汉'").c_str(), 1}}});
    const AnsiString value = table->FieldByName("E")->AsString();
    EXPECT_EQ(value, "abcdefghijklmnopqrs");
}
