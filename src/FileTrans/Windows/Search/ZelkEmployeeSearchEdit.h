#pragma once

#include <QLineEdit>

class QMenu;

// The line edit of the colleague search: a grey hint "搜索人员" while
// nothing is typed, and the keyboard kept while the focus moves into the
// hit list (a widget carrying the property "ZelkEmployeeSearchHintWidget").
class ZelkEmployeeSearchEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit ZelkEmployeeSearchEdit(QWidget *parent = nullptr);

    QString hintText() const { return m_hint; }
    bool showsHint() const;
    // Puts the hint back in grey.
    void showHint();
    // The context menu (cut, copy, paste, select all) with its actions
    // enabled for the present text; the caller deletes it.
    QMenu *createContextMenu();

signals:
    void focusStatus(int status);
    void focused();
    void clicked();
    void dblclicked();
    void sigDirectKeyPressed(int key);
    void sigReturnPressed();

public slots:
    void slotPaste();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkEmployeeSearchEdit)

    QString m_hint;
};
