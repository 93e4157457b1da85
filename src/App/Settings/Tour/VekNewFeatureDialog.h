#pragma once

#include <QDialog>
#include <QVector>

class QFrame;
class QParallelAnimationGroup;
class QPropertyAnimation;
class VekNewFeatureLabel;

// The new-feature tour: full-size page pictures of the skin folder
// "Skin/NewFeature" that slide sideways when the mouse enters a page dot.
class VekNewFeatureDialog : public QDialog
{
    Q_OBJECT

public:
    explicit VekNewFeatureDialog(QWidget *parent = nullptr);
    ~VekNewFeatureDialog() override;

    // Folder of the tour's pictures, with a trailing "/".
    static QString pictureFolder();

    int currentPage() const { return m_nCurrent; }
    bool isAnimating() const { return m_bAnimating; }
    QVector<QFrame *> pages() const { return m_pages; }
    QVector<VekNewFeatureLabel *> dots() const { return m_dots; }

public slots:
    void clickClose();
    void clickedMinor(VekNewFeatureLabel *dot);
    void animationFinished();

private:
    Q_DISABLE_COPY(VekNewFeatureDialog)

    void buildPages();
    void startSwitch(bool backwards);

    QPropertyAnimation *m_pOutAnimation = nullptr;
    QPropertyAnimation *m_pInAnimation = nullptr;
    QParallelAnimationGroup *m_pSwitchGroup = nullptr;
    QVector<QFrame *> m_pages;
    QVector<VekNewFeatureLabel *> m_dots;
    int m_nCurrent = 0;
    int m_nPrevious = 0;
    bool m_bAnimating = false;
};
