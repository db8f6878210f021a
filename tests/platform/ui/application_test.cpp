// The application object: an error thrown in a window's handler is shown and the event loop
// goes on; Qt's own texts speak Chinese.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <vector>

#include "common/recording_presenter.h"
#include "platform/base/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/ui.h"

using testing_support::RecordingPresenter;

TEST(ApplicationGuard, TheTestsRunInTheGuardedApplication) {
    ASSERT_NE(dynamic_cast<plat::Application*>(QCoreApplication::instance()), nullptr);
}

TEST(ApplicationGuard, AnErrorInAHandlerIsShownAndTheLoopGoesOn) {
    RecordingPresenter presenter;
    std::vector<std::string> steps;
    QDialog window;
    auto* button = new QPushButton(QStringLiteral("go"), &window);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] {
        steps.push_back("click " + std::to_string(++clicks));
        if (clicks == 1) throw Exception(G("第一次失败"));
        if (clicks == 2) throw 42;  // not an exception class
    });
    presenter.whileBoxShown = [&](const testing_support::ShownMessage& m) { steps.push_back("box: " + m.text); };
    // The clicks arrive inside the window's own modal loop, which must still run after them.
    QTimer::singleShot(0, &window, [&] {
        QTest::mouseClick(button, Qt::LeftButton);
        QTest::mouseClick(button, Qt::LeftButton);
        QTimer::singleShot(0, &window, [&] {
            steps.push_back("loop goes on");
            QTest::mouseClick(button, Qt::LeftButton);
            window.accept();
        });
    });
    EXPECT_EQ(window.exec(), QDialog::Accepted);
    EXPECT_EQ(steps, (std::vector<std::string>{"click 1", "box: 第一次失败", "click 2", "box: 未知的错误", "loop goes on",
                                               "click 3"}));
    ASSERT_EQ(presenter.messages.size(), 2u);
    for (const auto& m : presenter.messages) {
        EXPECT_EQ(m.title, QCoreApplication::applicationName().toStdString());
        EXPECT_EQ(m.style, plat::MB_OK | plat::MB_ICONSTOP);
    }
}

TEST(ApplicationGuard, AnErrorWhileTheErrorBoxIsUpGoesToTheErrorOutput) {
    RecordingPresenter presenter;
    QWidget target;
    int thrown = 0;
    // The box of the first error runs the second handler, as a repaint under a box would.
    presenter.whileBoxShown = [&](const testing_support::ShownMessage&) {
        if (thrown == 1) QTest::mouseClick(&target, Qt::LeftButton);
    };
    struct Throwing : QObject {
        int* count;
        explicit Throwing(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() != QEvent::MouseButtonPress) return false;
            ++*count;
            throw Exception("again");
        }
    } filter(&thrown);
    target.installEventFilter(&filter);
    testing::internal::CaptureStderr();
    QTest::mouseClick(&target, Qt::LeftButton);
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(thrown, 2);
    EXPECT_EQ(presenter.messages.size(), 1u);
    EXPECT_NE(errors.find("again"), std::string::npos) << errors;
}

namespace {
// Button texts of the box the Qt presenter shows with this style; the box is answered No/OK.
std::vector<std::string> ButtonTexts(unsigned style) {
    std::vector<std::string> texts;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        for (QAbstractButton* b : box->buttons()) texts.push_back(b->text().toStdString());
        std::sort(texts.begin(), texts.end());
        QAbstractButton* answer = box->button(QMessageBox::No) ? box->button(QMessageBox::No) : box->buttons().first();
        answer->click();
    });
    plat::MakeQtPresenter()->MessageBox(G("测试"), G("Velora系统提示！"), style);
    return texts;
}
}  // namespace

TEST(QtTexts, MessageBoxButtonsAndStandardDialogsSpeakChinese) {
    struct Case {
        unsigned style;
        std::vector<std::string> buttons;  // sorted
    };
    const Case cases[] = {
        {plat::MB_OK, {"确定"}},
        {plat::MB_OKCANCEL, {"取消", "确定"}},
        {plat::MB_YESNO, {"否(&N)", "是(&Y)"}},
        {plat::MB_YESNOCANCEL, {"取消", "否(&N)", "是(&Y)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        std::vector<std::string> expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ButtonTexts(c.style | plat::MB_ICONQUESTION), expected);
    }
    QColorDialog colours;
    colours.setOption(QColorDialog::DontUseNativeDialog);
    EXPECT_EQ(colours.windowTitle().toStdString(), "选择颜色");
}
