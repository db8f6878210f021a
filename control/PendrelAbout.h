// The control's about box: its version text and the maker's address.
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

class TPendrelAbout : public QDialog {
    Q_OBJECT
public:
    explicit TPendrelAbout(QWidget* parent = nullptr);

    QLabel* lb_info = nullptr;
    QLabel* Lb_WebAddress = nullptr;
    QPushButton* OkBtn = nullptr;

    void Lb_WebAddressClick();
    // Puts the version text (lines ended by CR LF) into lb_info, tall enough for every line.
    void SetInfo(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The maker's web address shown on the about box.
extern const char kPendrelWebAddress[];
