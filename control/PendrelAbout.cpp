/*
 * Builds a fixed-size about dialog whose labels sit at fixed coordinates inside a raised panel,
 * and centres it on the primary screen's free area. SetInfo fills the info label with the version
 * text and grows the label to fit its line count. The address label works as a link: an event
 * filter on it opens its text through the desktop services when a mouse button is released over
 * it. The OK button accepts the dialog.
 */
#include "control/PendrelAbout.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>


const char kPendrelWebAddress[] = "https://velora.example.com";

namespace {
QString U(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

TPendrelAbout::TPendrelAbout(QWidget* parent) : QDialog(parent) {
    setObjectName("PendrelAbout");
    setWindowTitle(U("关于"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
    // The size is fixed because every child below is placed at absolute coordinates that only fit
    // this size.
    setFixedSize(323, 214);

    auto* panel = new QFrame(this);
    panel->setObjectName("Panel1");
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setGeometry(8, 8, 307, 161);

    auto* icon = new QLabel(panel);
    icon->setObjectName("ProgramIcon");
    icon->setGeometry(8, 8, 64, 64);
    icon->setScaledContents(true);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(64, 64));

    auto* title = new QLabel(U("Velora打印设计器"), panel);
    title->setObjectName("ProductName");
    title->setGeometry(92, 8, 210, 20);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setStyleSheet("color: #800000;");

    lb_info = new QLabel(panel);
    lb_info->setObjectName("lb_info");
    // 92 + 213 ends the label at x 305, just inside the panel's 307-pixel width.
    lb_info->setGeometry(92, 32, 221 - 8, 49);
    QFont small = lb_info->font();
    small.setPixelSize(12);
    lb_info->setFont(small);
    lb_info->setWordWrap(true);
    lb_info->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* maker = new QLabel(U("Velora软件"), panel);
    maker->setObjectName("Copyright");
    maker->setGeometry(8, 96, 290, 18);

    Lb_WebAddress = new QLabel(QString::fromLatin1(kPendrelWebAddress), panel);
    Lb_WebAddress->setObjectName("Lb_WebAddress");
    Lb_WebAddress->setGeometry(8, 120, 290, 18);
    QFont link = Lb_WebAddress->font();
    link.setItalic(true);
    link.setUnderline(true);
    Lb_WebAddress->setFont(link);
    Lb_WebAddress->setStyleSheet("color: blue;");
    Lb_WebAddress->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so the dialog filters the label's events to catch the click.
    Lb_WebAddress->installEventFilter(this);

    OkBtn = new QPushButton(U("确定(&O)"), this);
    OkBtn->setObjectName("OkBtn");
    OkBtn->setGeometry(124, 178, 75, 25);
    // As the default button, OK also takes Enter.
    OkBtn->setDefault(true);
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);

    // With no primary screen the dialog keeps the place Qt gives it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect area = screen->availableGeometry();
        // rect() starts at the origin, so this lines up the dialog's centre with the free area's
        // centre.
        move(area.center() - rect().center());
    }
}

void TPendrelAbout::SetInfo(const QString& text) {
    QString lines = text;
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    while (lines.endsWith(QLatin1Char('\n'))) lines.chop(1);
    lb_info->setText(lines);
    // For example "A\r\nB\r\n" becomes "A\nB" and counts 2 lines; empty text still counts 1.
    const int count = static_cast<int>(lines.count(QLatin1Char('\n'))) + 1;
    // The height never drops below the designed 49; with a line spacing of 14, 5 lines give 72.
    lb_info->resize(lb_info->width(), std::max(49, count * lb_info->fontMetrics().lineSpacing() + 2));
}

void TPendrelAbout::Lb_WebAddressClick() { QDesktopServices::openUrl(QUrl(Lb_WebAddress->text())); }

bool TPendrelAbout::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Lb_WebAddress && event->type() == QEvent::MouseButtonRelease) {
        Lb_WebAddressClick();
        // The release is consumed so the label does no more with it; every other event goes on to
        // QDialog.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
