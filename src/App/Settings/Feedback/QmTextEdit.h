#pragma once

#include <QTextEdit>

class QMenu;

// The feedback description: a text editor with its own context menu.
class QmTextEdit : public QTextEdit
{
    Q_OBJECT

public:
    explicit QmTextEdit(QWidget *parent = nullptr);

    // The context menu for the editor's present state; the caller owns it.
    QMenu *createEditMenu();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
};
