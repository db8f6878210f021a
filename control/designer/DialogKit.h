// Small helpers shared by the designer's dialogs: text conversion at the widget edge, the
// dialogs' font, named controls, fixed sizes and the GBK byte limit of edits.
#pragma once
#include <QDialog>
#include <QString>
#include <string>

#include "platform/base/qtext.h"
#include "platform/base/text.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QWidget;

namespace dlgkit {

inline QString Q(const AnsiString& gbk) { return plat::ToQ(gbk); }
inline QString T(const char* utf8) { return QString::fromUtf8(utf8); }
inline AnsiString A(const QString& text) { return plat::FromQ(text); }

// True when every character of text has a GBK form; Bytes receives its length in GBK bytes.
bool GbkBytes(const QString& text, AnsiString& Bytes);

// 宋体 9 point, with the dialog's caption.
void SetupDialog(QDialog& dialog, const char* objectName, const char* captionUtf8);
// Fixes the dialog's size: the client area the form was designed for, grown where the
// contents need more.
void FixSize(QDialog& dialog, int width, int height);

QPushButton* Button(QWidget* parent, const char* name, const char* captionUtf8);
QCheckBox* Check(QWidget* parent, const char* name, const char* captionUtf8, bool checked = false);
QSpinBox* Spin(QWidget* parent, const char* name, int min, int max, int value);
QLineEdit* Edit(QWidget* parent, const char* name, const QString& text = {});
QLabel* Label(QWidget* parent, const char* captionUtf8, const char* name = nullptr);
// A drop-down list of fixed items (UTF-8).
QComboBox* List(QWidget* parent, const char* name, std::initializer_list<const char*> items);

// Keeps an edit's text within maxBytes GBK bytes: a change that would pass the limit (or
// brings a character GBK lacks) is undone.
void LimitGbkBytes(QLineEdit* edit, int maxBytes);

// Leading and trailing blanks and control characters removed (the class library's Trim).
AnsiString TrimText(const AnsiString& text);

}  // namespace dlgkit
