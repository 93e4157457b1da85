#pragma once

#include "App/Settings/Options/VekTrainClassSettings.h"

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class QTableWidgetItem;

// The options dialog's page "培训设置": when training notices come, which
// regions the user follows, and which products and course classes. Regions
// and time are options values; products and classes go to the class
// settings file. The software manager's window learns of every save.
class VekTrainOptionWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VekTrainOptionWidget(QWidget *parent = nullptr);

    // The window property of the software manager told after a save.
    static const QString SoftMgrWindowProperty; // "TVSOFTMGR_MAIN_FRAME"
    static constexpr quint32 SettingsChangedMessage = 3057;

    bool isChanged() const { return m_bChanged; }
    const VekTrainClassSettings::ClassMap &workingMap() const { return m_classMap; }

signals:
    void sigPaserRegionDic();

public slots:
    void onSave();
    void onReset();
    void onDaysSpinBoxStatusChanged(bool checked);
    void onInitTrainWidgetValue();
    void onChangeCity(const QString &province);
    void onProductCodeCheckChanged(QTableWidgetItem *item);
    void onClassCheckChanged(QTableWidgetItem *item);

private:
    Q_DISABLE_COPY(VekTrainOptionWidget)
    QTableWidget *makeTable();
    static QTableWidgetItem *makeItem(const QString &text, bool checked);

    QRadioButton *m_pHalfHour = nullptr;
    QRadioButton *m_pEveryDays = nullptr;
    QRadioButton *m_pNever = nullptr;
    QButtonGroup *m_pGroup = nullptr;
    QSpinBox *m_pDays = nullptr;
    QComboBox *m_pUpgradeRegion = nullptr;
    QComboBox *m_pProvince = nullptr;
    QComboBox *m_pCity = nullptr;
    QTableWidget *m_pProducts = nullptr;
    QTableWidget *m_pClasses = nullptr;
    VekTrainClassSettings::ClassMap m_classMap;
    bool m_bChanged = false;
};
