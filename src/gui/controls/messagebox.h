#pragma once
// Modal message and input boxes. Tests install a handler to see and answer them
// without a window popping up.
#include <QString>
#include <functional>

class QWidget;

namespace zembrit
{

enum class MessageKind { Error, Information, Question };

struct ShownMessage {
    MessageKind kind;
    QString title;
    QString text;
    QString details; // behind the box's details button; empty when it has none
};

// "错误" with the stop icon, "提示" with the information icon, "确认" with the question icon.
QString messageTitle(MessageKind kind);

// Shows a modal box with one OK button and waits until it is closed. Details, when given,
// stay behind a button of the box, in a text the user can scroll and copy.
void showMessage(QWidget *parent, MessageKind kind, const QString &text,
                 const QString &details = QString());
inline void showError(QWidget *parent, const QString &text, const QString &details = QString())
{
    showMessage(parent, MessageKind::Error, text, details);
}
inline void showInformation(QWidget *parent, const QString &text,
                            const QString &details = QString())
{
    showMessage(parent, MessageKind::Information, text, details);
}

// A modal question with 确定 and 取消 (取消 the default): whether 确定 was pressed.
bool askToConfirm(QWidget *parent, const QString &text);

// A modal input box; the typed text, or an empty text when cancelled.
QString inputBox(QWidget *parent, const QString &prompt, const QString &title,
                 const QString &defaultText);

// Test seams: while set, the handler gets the box instead of the screen.
using MessageHandler = std::function<void(const ShownMessage &)>;
using InputHandler =
    std::function<QString(const QString &prompt, const QString &title, const QString &text)>;
void setMessageHandler(MessageHandler handler);
// A question shows as a message of kind Question, titled "确认"; the handler answers it.
using QuestionHandler = std::function<bool(const ShownMessage &)>;
void setQuestionHandler(QuestionHandler handler);
void setInputHandler(InputHandler handler);

} // namespace zembrit
