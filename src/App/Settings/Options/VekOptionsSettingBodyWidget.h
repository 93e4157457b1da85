#pragma once

#include <QPair>
#include <QVector>
#include <QWidget>

class QScrollArea;
class VekCloudDiskSettingWidget;
class VekCommonOptionWidget;
class VekMultiVersionWidget;
class VekOptionsClickLabel;
class VekProxyOptionWidget;
class VekTipOptionWidget;
class VekTrainOptionWidget;

// Body of the options dialog: the categories on the left, all six pages
// one below the other in one scrolling column on the right. A category
// click scrolls to its page; scrolling by hand highlights the page in view.
class VekOptionsSettingBodyWidget : public QWidget
{
    Q_OBJECT

public:
    explicit VekOptionsSettingBodyWidget(QWidget *parent = nullptr);

    VekCommonOptionWidget *commonPage() const { return m_pCommon; }
    VekProxyOptionWidget *proxyPage() const { return m_pProxy; }
    VekTrainOptionWidget *trainPage() const { return m_pTrain; }
    VekMultiVersionWidget *multiVersionPage() const { return m_pMultiVersion; }
    VekTipOptionWidget *tipPage() const { return m_pTip; }
    VekCloudDiskSettingWidget *cloudDiskPage() const { return m_pCloudDisk; }
    QScrollArea *scrollArea() const { return m_pScrollArea; }
    // (category label, height of its page), in page order.
    const QVector<QPair<VekOptionsClickLabel *, int>> &categories() const { return m_categories; }

signals:
    void ClickClose();
    void sigRestore();
    void sigApply();
    void sigConfirm();

public slots:
    void slotShowCategor(int nIndex);
    void optionChange(VekOptionsClickLabel *label);
    void scrollBar(int value);
    void clickClose();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Q_DISABLE_COPY(VekOptionsSettingBodyWidget)
    void select(int index);

    VekCommonOptionWidget *m_pCommon = nullptr;
    VekProxyOptionWidget *m_pProxy = nullptr;
    VekTrainOptionWidget *m_pTrain = nullptr;
    VekMultiVersionWidget *m_pMultiVersion = nullptr;
    VekTipOptionWidget *m_pTip = nullptr;
    VekCloudDiskSettingWidget *m_pCloudDisk = nullptr;
    QVector<QPair<VekOptionsClickLabel *, int>> m_categories;
    QScrollArea *m_pScrollArea = nullptr;
    bool m_bSuppressScroll = false;
    QWidget *m_pContent = nullptr;
};
