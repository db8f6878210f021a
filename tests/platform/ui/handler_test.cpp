// The handlers' own boundary: an error that leaves a slot or an event function run through the
// helper is shown in the application's box and ends there; the event loop goes on and nothing
// reaches the event dispatch.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/recording_presenter.h"
#include "platform/base/errors.h"
#include "platform/ui/application.h"
#include "platform/ui/handler.h"
#include "platform/ui/ui.h"

using testing_support::RecordingPresenter;

namespace {

int UnguardedErrors() { return static_cast<plat::Application*>(QCoreApplication::instance())->UnguardedErrors(); }

// What a failing handler throws, and the box's text.
struct Failure {
    const char* what;
    std::function<void()> raise;
    std::string shown;
};

const std::vector<Failure>& Failures() {
    static const std::vector<Failure> failures = {
        {"the project's exception", [] { throw Exception(G("保存失败")); }, "保存失败"},
        {"a standard exception", [] { throw std::out_of_range("index 7"); }, "index 7"},
        {"no exception class", [] { throw 42; }, "未知的错误"},
    };
    return failures;
}

void ExpectTheApplicationsBox(const testing_support::ShownMessage& m, const std::string& text) {
    EXPECT_EQ(m.text, text);
    EXPECT_EQ(m.title, QCoreApplication::applicationName().toStdString());
    EXPECT_EQ(m.style, plat::MB_OK | plat::MB_ICONSTOP);
}

// A widget whose mouse press and paint fail, each ending its error in its own function.
class FailingWidget : public QWidget {
public:
    std::function<void()> fail;
    std::vector<std::string> steps;

protected:
    void mousePressEvent(QMouseEvent*) override {
        plat::RunHandler([&] {
            steps.push_back("press");
            fail();
        });
    }
    void paintEvent(QPaintEvent*) override {
        plat::RunHandler([&] {
            steps.push_back("paint");
            fail();
        });
    }
};

}  // namespace

TEST(HandlerBoundary, AFailingSlotShowsTheBoxAndTheModalLoopGoesOn) {
    for (const Failure& failure : Failures()) {
        SCOPED_TRACE(failure.what);
        RecordingPresenter presenter;
        std::vector<std::string> steps;
        presenter.whileBoxShown = [&](const testing_support::ShownMessage&) { steps.push_back("box"); };
        QDialog window;
        auto* button = new QPushButton(QStringLiteral("go"), &window);
        QObject::connect(button, &QPushButton::clicked, &window, plat::Handler([&] {
                             steps.push_back("click");
                             failure.raise();
                         }));
        const int before = UnguardedErrors();
        QTimer::singleShot(0, &window, [&] {
            QTest::mouseClick(button, Qt::LeftButton);
            QTimer::singleShot(0, &window, [&] {
                steps.push_back("loop goes on");
                window.accept();
            });
        });
        EXPECT_EQ(window.exec(), QDialog::Accepted);
        EXPECT_EQ(steps, (std::vector<std::string>{"click", "box", "loop goes on"}));
        ASSERT_EQ(presenter.messages.size(), 1u);
        ExpectTheApplicationsBox(presenter.messages[0], failure.shown);
        EXPECT_EQ(UnguardedErrors(), before);
    }
}

TEST(HandlerBoundary, AFailingEventFunctionShowsTheBoxAndTheNextEventsArrive) {
    for (const Failure& failure : Failures()) {
        SCOPED_TRACE(failure.what);
        RecordingPresenter presenter;
        FailingWidget widget;
        widget.fail = failure.raise;
        widget.resize(50, 50);
        const int before = UnguardedErrors();
        QTest::mouseClick(&widget, Qt::LeftButton);
        QTest::mouseClick(&widget, Qt::LeftButton);
        QPaintEvent paint(widget.rect());
        QCoreApplication::sendEvent(&widget, &paint);
        EXPECT_EQ(widget.steps, (std::vector<std::string>{"press", "press", "paint"}));
        ASSERT_EQ(presenter.messages.size(), 3u);
        for (const auto& m : presenter.messages) ExpectTheApplicationsBox(m, failure.shown);
        EXPECT_EQ(UnguardedErrors(), before);
    }
}

// A slot gets as many of the signal's arguments as it takes; an event filter that failed
// answers the value given for failure.
TEST(HandlerBoundary, ASlotTakesTheSignalsArgumentsAndAFailedResultIsTheOneGiven) {
    RecordingPresenter presenter;
    QComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b")});
    std::vector<int> chosen;
    int without = 0;
    QObject::connect(&box, &QComboBox::currentIndexChanged, &box, plat::Handler([&](int index) { chosen.push_back(index); }));
    QObject::connect(&box, &QComboBox::currentIndexChanged, &box, plat::Handler([&] { ++without; }));
    box.setCurrentIndex(1);
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_EQ(without, 1);

    EXPECT_TRUE(plat::RunHandler([] { return true; }, false));
    EXPECT_TRUE(plat::RunHandler([]() -> bool { throw Exception("filter"); }, true));
    EXPECT_FALSE(plat::RunHandler([]() -> bool { throw Exception("filter"); }, false));
    EXPECT_EQ(presenter.messages.size(), 2u);
}

// A box that cannot be shown (the presenter fails as well) leaves the text on the error output
// and still ends the error in the handler.
TEST(HandlerBoundary, AnErrorWhoseBoxFailsGoesToTheErrorOutput) {
    struct FailingPresenter : RecordingPresenter {
        int MessageBox(const AnsiString&, const AnsiString&, unsigned) override { throw std::runtime_error("no box"); }
    } presenter;
    const int before = UnguardedErrors();
    testing::internal::CaptureStderr();
    plat::RunHandler([] { throw Exception("lost box"); });
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("lost box"), std::string::npos) << errors;
    EXPECT_EQ(UnguardedErrors(), before);
}
