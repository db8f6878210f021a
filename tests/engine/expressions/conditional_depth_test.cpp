#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "engine/expressions/vxExpressions.h"

// IF inside the condition of IF: every level asks its condition for its type and its value,
// which once doubled the work per level. Sixty levels must evaluate at once.
TEST(Conditional, NestedConditionsStayLinear) {
    std::string text = "TRUE";
    for (int i = 0; i < 60; ++i) text = "IF(" + text + ", TRUE, FALSE)";
    text = "IF(" + text + ", 1, 2)";
    const auto start = std::chrono::steady_clock::now();
    TvxExpressionPtr tree = CreateExpression(text);
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->ExprType(), etInteger);
    EXPECT_EQ(tree->AsInteger(), 1);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}
