#pragma once

#include <QWidget>

class TvClickLabel;
class ZelkEmployeeSearchEdit;

// The 320 x 26 colleague search box: search picture, line edit with its
// hint and a clear button that shows while text is typed.
class ZelkemployeeSeachWidget : public QWidget
{
    Q_OBJECT

public:
    explicit ZelkemployeeSeachWidget(QWidget *parent = nullptr);
    ~ZelkemployeeSeachWidget() override;

    ZelkEmployeeSearchEdit *edit() const { return m_edit; }
    TvClickLabel *clearButton() const { return m_clear; }
    void focusEdit();

signals:
    void sigTextEdited(QString strText);
    void sigDirectKeyPressed(int key);
    void sigReturnPressed();
    void focusStatus(int status);

public slots:
    void slotClearText();
    void slotTextEdited(QString text);
    void slotReturnPressed();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkemployeeSeachWidget)

    ZelkEmployeeSearchEdit *m_edit = nullptr;
    TvClickLabel *m_clear = nullptr;
};
