#pragma once

#include <QWidget>

class QLabel;

// The light card of the floating toolbar: name, online state, account and
// company of the signed-in user. It grows taller for long company names.
class ZelkUserInfoTooltip : public QWidget
{
    Q_OBJECT

public:
    explicit ZelkUserInfoTooltip(QWidget *parent = nullptr);

    // Reads the current record and login state again.
    void refresh();

    QWidget *card() const { return m_card; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QLabel *statusIcon() const { return m_statusIcon; }
    QLabel *accountLabel() const { return m_accountLabel; }
    QLabel *companyLabel() const { return m_companyLabel; }

signals:
    void sigFocusOut();

protected:
    void focusOutEvent(QFocusEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkUserInfoTooltip)

    int m_cardWidth = 150;
    int m_cardHeight = 98;
    QWidget *m_card = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_statusIcon = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_accountLabel = nullptr;
    QLabel *m_companyLabel = nullptr;
};
