#pragma once

#include <QWidget>

class QCheckBox;
class QRadioButton;

// The options dialog's page "软件多版本设置": how project files are opened
// when several versions of a desktop program are installed.
class VekMultiVersionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VekMultiVersionWidget(QWidget *parent = nullptr);

    // "OpenType" as stored: 1 or 2 as they are, missing 1, anything else 3.
    static int storedOpenType();

public slots:
    void slotApplySettings();
    void slotRestoreSettings();

private:
    Q_DISABLE_COPY(VekMultiVersionWidget)

    QCheckBox *m_pPromptNoMatchVersion = nullptr;
    QCheckBox *m_pPromptSameVersion = nullptr;
    QRadioButton *m_pSameVersionFirst = nullptr;
    QRadioButton *m_pHighestVersion = nullptr;
    QRadioButton *m_pChooseVersion = nullptr;
    QCheckBox *m_pShowOpenSameVerFileMsgTip = nullptr;
};
