// The application object: an error that reaches its event dispatch is shown and counted, and
// the event loop goes on; Qt's own texts speak Chinese.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QColorDialog>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "common/recording_presenter.h"
#include "common/unguarded_errors.h"
#include "platform/base/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/ui.h"

using testing_support::RecordingPresenter;

TEST(ApplicationGuard, TheTestsRunInTheGuardedApplication) {
    ASSERT_NE(dynamic_cast<plat::Application*>(QCoreApplication::instance()), nullptr);
}

namespace {

// An object that is no widget: an error from its event function unwinds through no widget's
// event functions on its way to the dispatch, so nothing is left behind.
class ThrowingObject : public QObject {
public:
    std::function<void()> onEvent;

protected:
    bool event(QEvent* e) override {
        if (e->type() != QEvent::User) return QObject::event(e);
        onEvent();
        return true;
    }
};

int UnguardedErrors() { return static_cast<plat::Application*>(QCoreApplication::instance())->UnguardedErrors(); }

}  // namespace

// The last resort: an error that no handler ended reaches the event dispatch, which shows it,
// counts it, and the loop goes on.
TEST(ApplicationGuard, AnErrorInAHandlerIsShownAndTheLoopGoesOn) {
    testing_support::ExpectUnguardedErrors(2);
    RecordingPresenter presenter;
    std::vector<std::string> steps;
    QDialog window;
    ThrowingObject target;
    int events = 0;
    target.onEvent = [&] {
        steps.push_back("event " + std::to_string(++events));
        if (events == 1) throw Exception(G("第一次失败"));
        if (events == 2) throw 42;  // not an exception class
    };
    presenter.whileBoxShown = [&](const testing_support::ShownMessage& m) { steps.push_back("box: " + m.text); };
    const int before = UnguardedErrors();
    // The events arrive inside the window's own modal loop, which must still run after them.
    QTimer::singleShot(0, &window, [&] {
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
        QTimer::singleShot(0, &window, [&] {
            steps.push_back("loop goes on");
            QEvent last(QEvent::User);
            QCoreApplication::sendEvent(&target, &last);
            window.accept();
        });
    });
    EXPECT_EQ(window.exec(), QDialog::Accepted);
    EXPECT_EQ(steps, (std::vector<std::string>{"event 1", "box: 第一次失败", "event 2", "box: 未知的错误", "loop goes on",
                                               "event 3"}));
    EXPECT_EQ(UnguardedErrors() - before, 2);
    ASSERT_EQ(presenter.messages.size(), 2u);
    for (const auto& m : presenter.messages) {
        EXPECT_EQ(m.title, QCoreApplication::applicationName().toStdString());
        EXPECT_EQ(m.style, plat::MB_OK | plat::MB_ICONSTOP);
    }
}

TEST(ApplicationGuard, AnErrorWhileTheErrorBoxIsUpGoesToTheErrorOutput) {
    testing_support::ExpectUnguardedErrors(2);
    RecordingPresenter presenter;
    ThrowingObject target;
    int thrown = 0;
    target.onEvent = [&] {
        ++thrown;
        throw Exception("again");
    };
    // The box of the first error runs the second handler, as a repaint under a box would.
    presenter.whileBoxShown = [&](const testing_support::ShownMessage&) {
        if (thrown == 1) {
            QEvent again(QEvent::User);
            QCoreApplication::sendEvent(&target, &again);
        }
    };
    testing::internal::CaptureStderr();
    QEvent first(QEvent::User);
    QCoreApplication::sendEvent(&target, &first);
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
