/*
 * Runs the search line's hint, its focus and the keys meant for the hit list. The hint is real
 * text in the edit, so code that reads text() has to ask showsHint first. Gaining the focus
 * removes the hint and makes the edit writable; losing it to anything but the hit list makes it
 * read-only and, if it is empty, brings the hint back. Arrow, paging and Return keys leave as
 * signals for the list.
 */
#include "FileTrans/Windows/Search/ZelkEmployeeSearchEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>

namespace {

const QString HintStyle = QStringLiteral("color:gray;background-color:white");
const QString TypingStyle = QStringLiteral("color:black;background-color:white");

// Looks for the marking property on the widget and all its parents, so a focused child deep inside
// the list counts too. A null widget, as when no widget has the focus, gives false.
bool isInHintList(QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->property("ZelkEmployeeSearchHintWidget").toBool())
            return true;
    }
    return false;
}

} // namespace

ZelkEmployeeSearchEdit::ZelkEmployeeSearchEdit(QWidget *parent)
    : QLineEdit(parent)
    , m_hint(QStringLiteral("搜索人员"))
{
    setStyleSheet(HintStyle);
    setText(m_hint);
}

// Compares the text itself, so typing exactly the hint's words also counts as showing the hint.
bool ZelkEmployeeSearchEdit::showsHint() const
{
    return text().compare(m_hint, Qt::CaseInsensitive) == 0;
}

void ZelkEmployeeSearchEdit::showHint()
{
    // Setting the text by code doesn't emit textEdited, so the hint never starts a search.
    setText(m_hint);
    setStyleSheet(HintStyle);
}

void ZelkEmployeeSearchEdit::focusInEvent(QFocusEvent *event)
{
    // Typed text survives a return of the focus; just the hint is cleared away.
    if (showsHint()) {
        clear();
        setStyleSheet(TypingStyle);
    }
    emit focused();
    emit focusStatus(1);
    setReadOnly(false);
    QLineEdit::focusInEvent(event);
}

void ZelkEmployeeSearchEdit::focusOutEvent(QFocusEvent *event)
{
    // Moving through the hits keeps the keyboard here.
    if (isInHintList(QApplication::focusWidget())) {
        // Takes the focus back and returns early, so neither the read-only state nor
        // focusStatus(0) comes about and typing goes on undisturbed.
        setFocus(Qt::OtherFocusReason);
        return;
    }
    if (text().isEmpty()) {
        showHint();
        clearFocus();
    }
    emit focusStatus(0);
    setReadOnly(true);
    releaseKeyboard();
    QLineEdit::focusOutEvent(event);
}

void ZelkEmployeeSearchEdit::mousePressEvent(QMouseEvent *event)
{
    emit clicked();
    // Reopens the hits for the text already typed.
    if (!text().isEmpty() && !showsHint())
        emit textEdited(text());
    QLineEdit::mousePressEvent(event);
}

void ZelkEmployeeSearchEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit dblclicked();
    QLineEdit::mouseDoubleClickEvent(event);
}

void ZelkEmployeeSearchEdit::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
        // An empty edit or the bare hint is no search, so Return is not reported for it.
        if (!text().isEmpty() && !showsHint())
            emit sigReturnPressed();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
        // The key is reported and then still handled by QLineEdit below, so Home and End also move
        // the text cursor.
        emit sigDirectKeyPressed(event->key());
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

// The enabled states are worked out once, here, from the selection, clipboard and text. A menu
// kept for later would show them out of date, so contextMenuEvent makes a new one for each
// opening.
QMenu *ZelkEmployeeSearchEdit::createContextMenu()
{
    auto *menu = new QMenu(this);
    QAction *cutAction = menu->addAction(QStringLiteral("剪切(&T)"), this, &QLineEdit::cut, QKeySequence::Cut);
    cutAction->setEnabled(hasSelectedText());
    QAction *copyAction = menu->addAction(QStringLiteral("复制(&C)"), this, &QLineEdit::copy, QKeySequence::Copy);
    copyAction->setEnabled(hasSelectedText());
    QAction *pasteAction = menu->addAction(QStringLiteral("粘贴(&P)"), this, &ZelkEmployeeSearchEdit::slotPaste,
                                           QKeySequence::Paste);
    pasteAction->setEnabled(!QApplication::clipboard()->text().isEmpty());
    menu->addSeparator();
    QAction *allAction = menu->addAction(QStringLiteral("全选"), this, &QLineEdit::selectAll, QKeySequence::SelectAll);
    // With the hint showing there is nothing of the user's to select.
    allAction->setEnabled(!text().isEmpty() && !showsHint());
    return menu;
}

void ZelkEmployeeSearchEdit::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createContextMenu();
    // Blocks until the menu closes, so deleting it afterwards is in order.
    menu->exec(event->globalPos());
    delete menu;
}

void ZelkEmployeeSearchEdit::slotPaste()
{
    // The hint has to go first, or the pasted text would be inserted into it.
    if (showsHint()) {
        clear();
        setStyleSheet(TypingStyle);
    }
    // A read-only edit (left empty earlier) would drop the paste.
    setReadOnly(false);
    paste();
    // The focus comes after the paste: focusInEvent then finds the pasted text in place of the
    // hint and keeps it.
    setFocus(Qt::OtherFocusReason);
}
