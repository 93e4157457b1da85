#pragma once

#include <QDialog>
#include <QString>

class QTextEdit;
class TvCustomDlgTitle;

// The small modal dialog that offers an installation: a picture with a
// badge, a headline, a red body text and one button that accepts. The
// title bar's close rejects.
class ZelkUpdateInfoDialog : public QDialog
{
    Q_OBJECT

public:
    ZelkUpdateInfoDialog(const QString &badgeText, const QString &headline, const QString &body,
                         QWidget *parent = nullptr);

    QTextEdit *bodyTextEdit() const { return m_bodyText; }
    TvCustomDlgTitle *titleBar() const { return m_titleBar; }
    // Puts the dialog's bottom-right corner on that of the primary screen's
    // available area (the desktop without its panels).
    void moveToAvailableBottomRight();

public slots:
    // Every paragraph of the body gets 1 pixel above and 7 below. The change
    // emits textChanged again; that pass finds nothing left to do.
    void slotUpdateInfo();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(ZelkUpdateInfoDialog)
    void buildLayout();

    TvCustomDlgTitle *m_titleBar = nullptr;
    QTextEdit *m_bodyText = nullptr;
    QString m_badgeText;
    QString m_headline;
    QString m_body;
};
