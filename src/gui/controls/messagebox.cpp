/*
 * Puts up modal boxes for messages, questions and text input, or hands them to an installed
 * handler. Each kind of box has its own handler slot, an empty std::function until a setter fills
 * it. The show and ask functions look at their slot first and build a Qt box only when it is
 * empty, so a handler's answer goes straight back to the caller.
 */
#include "gui/controls/messagebox.h"

#include <QInputDialog>
#include <QMessageBox>

namespace zembrit
{

namespace
{
MessageHandler &messageHandler()
{
    // Built on the first call and kept until the program ends, so a setter and a later box share
    // one object.
    static MessageHandler handler;
    return handler;
}
QuestionHandler &questionHandler()
{
    static QuestionHandler handler;
    return handler;
}
InputHandler &inputHandler()
{
    static InputHandler handler;
    return handler;
}
} // namespace

QString messageTitle(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Error:
        return QStringLiteral("错误");
    case MessageKind::Question:
        return QStringLiteral("确认");
    // Takes the title after the switch, which also serves a value outside the enum.
    case MessageKind::Information:
        break;
    }
    return QStringLiteral("提示");
}

void showMessage(QWidget *parent, MessageKind kind, const QString &text, const QString &details)
{
    const ShownMessage message{kind, messageTitle(kind), text, details};
    if (messageHandler()) {
        messageHandler()(message);
        return;
    }
    QMessageBox box(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    message.title, text, QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("messageBox"));
    if (!details.isEmpty())
        box.setDetailedText(details);
    box.exec();
}

bool askToConfirm(QWidget *parent, const QString &text)
{
    const ShownMessage message{
        MessageKind::Question, messageTitle(MessageKind::Question), text, {}};
    if (questionHandler())
        return questionHandler()(message);
    QMessageBox box(QMessageBox::Question, message.title, text,
                    QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setObjectName(QStringLiteral("questionBox"));
    // Enter pressed straight away therefore declines; closing the box without a choice also
    // returns false.
    box.setDefaultButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok;
}

QString inputBox(QWidget *parent, const QString &prompt, const QString &title,
                 const QString &defaultText)
{
    if (inputHandler())
        return inputHandler()(prompt, title, defaultText);
    QInputDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("inputBox"));
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(defaultText);
    // A caller testing isEmpty() cannot tell cancelling from confirming an empty field.
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.textValue();
}

void setMessageHandler(MessageHandler handler)
{
    // Replaces the earlier handler; passing an empty one brings the real box back.
    messageHandler() = std::move(handler);
}

void setQuestionHandler(QuestionHandler handler)
{
    questionHandler() = std::move(handler);
}

void setInputHandler(InputHandler handler)
{
    inputHandler() = std::move(handler);
}

} // namespace zembrit
