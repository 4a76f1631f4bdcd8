#pragma once

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QWidget>

// Small building blocks of the vault screens.
namespace lockwren::app {

// A page's heading.
QLabel* makeHeading(const QString& text, const QString& objectName, QWidget* parent);
// A button of the theme, with a focus ring for the keyboard.
QPushButton* makeButton(const QString& text, const QString& objectName, QWidget* parent);
// A text field of the vault screens: underlined, password kinds masked.
QLineEdit* makeField(const QString& objectName, bool password, QWidget* parent);
// The label of a form's field, in plain text, naming `buddy` for the keyboard and screen readers.
QLabel* makeFieldLabel(const QString& text, QWidget* buddy, QWidget* parent);
// The message line under a form's field: hidden until a check fails, read out when it shows.
QLabel* makeFieldError(const QString& objectName, QWidget* parent);
// Enter and Return press the button, as Space does: every action of the vault screens is in reach
// of the keyboard.
void pressOnEnter(QAbstractButton* button);

// A page with a light background: the outer widget of each screen.
QWidget* makePage(const QString& objectName);

// The widget keeps its place in its layout while hidden: a message line that comes and goes moves
// nothing around it.
void keepSpaceWhenHidden(QWidget* widget);

} // namespace lockwren::app
