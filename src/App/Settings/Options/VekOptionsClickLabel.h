#pragma once

#include <QLabel>

// A category of the options dialog's left column: a left click selects it
// and asks the body to scroll to its page.
class VekOptionsClickLabel : public QLabel
{
    Q_OBJECT

public:
    explicit VekOptionsClickLabel(const QString &text, QWidget *parent = nullptr);

    bool isSelected() const { return m_bSelected; }
    void setSelected(bool selected) { m_bSelected = selected; }

signals:
    void Clicked(VekOptionsClickLabel *label);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    Q_DISABLE_COPY(VekOptionsClickLabel)
    bool m_bSelected = false;
};
