/*
 * Implements the dialog helpers: factories for named widgets parented to the caller's widget, the
 * shared font and fixed sizing, and a validator that measures an edit's text in GBK bytes.
 * GbkBytes converts the text through UTF-8 to GBK and back, and the validator relies on that round
 * trip to catch characters GBK cannot hold.
 */
#include "control/designer/DialogKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QValidator>

#include "platform/gdi/gdi_qt.h"
#include "platform/ui/handler.h"

namespace dlgkit {

bool GbkBytes(const QString& text, AnsiString& Bytes) {
    const std::string utf8 = text.toStdString();
    Bytes = plat::ToGbk(utf8);
    // A character GBK lacks does not survive the round trip, so the comparison fails for it.
    return plat::FromGbk(Bytes) == utf8;
}

void SetupDialog(QDialog& dialog, const char* objectName, const char* captionUtf8) {
    dialog.setObjectName(objectName);
    if (captionUtf8) dialog.setWindowTitle(T(captionUtf8));
    // The face name is passed through plat::MapFaceName before use.
    dialog.setFont(QFont(plat::MapFaceName(T("宋体")), 9));
}

void FixSize(QDialog& dialog, int width, int height) {
    dialog.adjustSize();
    const QSize need = dialog.sizeHint().expandedTo(dialog.minimumSizeHint());
    // E.g. a design size of 300×200 with contents needing 320×180 gives 320×200.
    dialog.setFixedSize(std::max(width, need.width()), std::max(height, need.height()));
}

QPushButton* Button(QWidget* parent, const char* name, const char* captionUtf8) {
    auto* b = new QPushButton(T(captionUtf8), parent);
    b->setObjectName(name);
    // Without auto-default, pressing Enter does not click this button.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* captionUtf8, bool checked) {
    auto* c = new QCheckBox(T(captionUtf8), parent);
    c->setObjectName(name);
    c->setChecked(checked);
    return c;
}

QSpinBox* Spin(QWidget* parent, const char* name, int min, int max, int value) {
    auto* s = new QSpinBox(parent);
    s->setObjectName(name);
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

QLineEdit* Edit(QWidget* parent, const char* name, const QString& text) {
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    return e;
}

QLabel* Label(QWidget* parent, const char* captionUtf8, const char* name) {
    auto* l = new QLabel(T(captionUtf8), parent);
    if (name) l->setObjectName(name);
    return l;
}

QComboBox* List(QWidget* parent, const char* name, std::initializer_list<const char*> items) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    for (const char* item : items) c->addItem(T(item));
    return c;
}

namespace {
class GbkLimit : public QValidator {
public:
    GbkLimit(int maxBytes, QObject* parent) : QValidator(parent), max_(maxBytes) {}
    State validate(QString& input, int&) const override {
        // An exception inside the check yields Invalid.
        return plat::RunHandler(
            [&] {
                AnsiString bytes;
                // Invalid makes the edit refuse the keystroke or paste, so the text stays as it
                // was; with a limit of 31, a text whose GBK form is 32 bytes is refused.
                if (!GbkBytes(input, bytes) || static_cast<int>(bytes.size()) > max_) return Invalid;
                return Acceptable;
            },
            Invalid);
    }

private:
    int max_;
};
}  // namespace

// The validator is parented to the edit, so it goes with the edit.
void LimitGbkBytes(QLineEdit* edit, int maxBytes) { edit->setValidator(new GbkLimit(maxBytes, edit)); }

AnsiString TrimText(const AnsiString& text) {
    size_t first = 0, last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
    return text.substr(first, last - first);
}

}  // namespace dlgkit
