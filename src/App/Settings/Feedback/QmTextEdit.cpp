/*
 * Builds an edit menu that matches the editor's state at the moment of the right click, shows it
 * and throws it away. The entries call the inherited QTextEdit slots directly, so the editing
 * itself stays with Qt.
 */
#include "App/Settings/Feedback/QmTextEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QTextDocument>

QmTextEdit::QmTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
}

QMenu *QmTextEdit::createEditMenu()
{
    auto *menu = new QMenu(this);
    // Selection and content are read once, at building time, so a menu kept for later would show
    // outdated enabled states.
    const bool selection = textCursor().hasSelection();
    const bool empty = document()->isEmpty();
    auto add = [this, menu](const QString &text, void (QmTextEdit::*slot)(), const QKeySequence &keys, bool enabled) {
        QAction *action = menu->addAction(text, this, slot);
        action->setShortcut(keys);
        action->setEnabled(enabled);
    };
    add(QStringLiteral("撤销(&U)"), &QTextEdit::undo, QKeySequence::Undo, document()->isUndoAvailable());
    add(QStringLiteral("恢复(&A)"), &QTextEdit::redo, QKeySequence::Redo, document()->isRedoAvailable());
    menu->addSeparator();
    add(QStringLiteral("剪切(&T)"), &QTextEdit::cut, QKeySequence::Cut, selection);
    add(QStringLiteral("复制(&C)"), &QTextEdit::copy, QKeySequence::Copy, selection);
    add(QStringLiteral("粘贴&P"), &QTextEdit::paste, QKeySequence::Paste, true);
    add(QStringLiteral("清空"), &QTextEdit::clear, QKeySequence(), !empty);
    menu->addSeparator();
    add(QStringLiteral("全选"), &QTextEdit::selectAll, QKeySequence::SelectAll, !empty);
    return menu;
}

void QmTextEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createEditMenu();
    menu->exec(event->globalPos());
    // The editor is the menu's parent, so without this delete each right click would leave another
    // menu alive until the editor itself goes.
    delete menu;
}
