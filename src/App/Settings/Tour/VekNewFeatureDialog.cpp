/*
 * Shows a frameless picture tour whose pages and dots are built from the numbered pictures found
 * in one folder. Pages and dots share one index, and the current and previous index tell which
 * page slides in and which slides out. A click on a dot moves these indexes and starts a pair of
 * geometry animations; when the pair finishes, the old page is hidden and clicks count again.
 */
#include "App/Settings/Tour/VekNewFeatureDialog.h"

#include "App/Settings/Tour/VekCloseLabel.h"
#include "App/Settings/Tour/VekNewFeatureLabel.h"
#include "Platform/PlatformPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QParallelAnimationGroup>
#include <QPixmap>
#include <QPropertyAnimation>

QString VekNewFeatureDialog::pictureFolder()
{
    return PlatformPaths::applicationDir() + QStringLiteral("/Skin/NewFeature/");
}

VekNewFeatureDialog::VekNewFeatureDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Named as the menu entry that opens it, for task switchers.
    setWindowTitle(QStringLiteral("新版特性"));

    const QString backPath = pictureFolder() + QStringLiteral("back.png");
    const QPixmap back(backPath);
    // The size must be set before buildPages(), which places the dots by height(); the close mark
    // and the slide distance depend on it too.
    setFixedSize(back.size());
    auto *background = new QLabel(this);
    background->setStyleSheet(QStringLiteral("image: url(\"%1\")").arg(backPath));
    background->setFixedSize(back.size());

    buildPages();

    m_nCurrent = 0;
    if (!m_pages.isEmpty())
        m_pages.first()->show();

    // Created after the pages and dots, so it is stacked above them and stays clickable.
    auto *closeLabel = new VekCloseLabel(this);
    closeLabel->move(width() - closeLabel->width(), 1);

    m_pOutAnimation = new QPropertyAnimation(this, "geometry");
    m_pInAnimation = new QPropertyAnimation(this, "geometry");
    // Has no parent, so the destructor must delete it. addAnimation() takes both animations over
    // from the dialog.
    m_pSwitchGroup = new QParallelAnimationGroup;
    m_pSwitchGroup->addAnimation(m_pOutAnimation);
    m_pSwitchGroup->addAnimation(m_pInAnimation);
    if (!m_pages.isEmpty())
        m_pOutAnimation->setTargetObject(m_pages.first());
    if (!m_dots.isEmpty())
        m_dots.first()->setOn(true);

    m_bAnimating = false;
    connect(closeLabel, &VekCloseLabel::clicked, this, &VekNewFeatureDialog::clickClose);
    connect(m_pSwitchGroup, &QParallelAnimationGroup::finished, this, &VekNewFeatureDialog::animationFinished);
}

VekNewFeatureDialog::~VekNewFeatureDialog()
{
    // The group owns both animations; pages and dots go with the children.
    m_pSwitchGroup->stop();
    delete m_pSwitchGroup;
}

void VekNewFeatureDialog::buildPages()
{
    const QString folder = pictureFolder();
    // The file count only bounds the search: with 5 files, n runs from 0 to 4. Numbers without a
    // picture are skipped, so gaps are allowed.
    const int fileCount = QDir(folder).entryList(QDir::Files | QDir::Hidden).size();

    QVector<int> numbers;
    for (int n = 0; n < fileCount; ++n) {
        const QString path = folder + QStringLiteral("NewFeature_%1.png").arg(n);
        if (!QFileInfo(path).isFile())
            continue;
        const QPixmap picture(path);
        auto *page = new QFrame(this);
        page->move(0, 0);
        page->setStyleSheet(QStringLiteral("border-image: url(\"%1\")").arg(path));
        page->setFixedSize(picture.size());
        page->hide();
        m_pages.append(page);
        numbers.append(n);
    }

    // Dots side by side along the bottom edge, from x = 20 without a gap.
    int x = 20;
    for (int n : qAsConst(numbers)) {
        auto *dot = new VekNewFeatureLabel(folder + QStringLiteral("NewFeature_%1").arg(n), this);
        dot->move(x, height() - dot->height());
        // The index is the position in the list, not the number in the file name: pictures 0 and 2
        // get the indexes 0 and 1, matching m_pages.
        dot->setProperty("index", m_dots.size());
        connect(dot, &VekNewFeatureLabel::clicked, this, &VekNewFeatureDialog::clickedMinor);
        m_dots.append(dot);
        x += dot->width();
    }
}

void VekNewFeatureDialog::clickClose()
{
    close();
}

void VekNewFeatureDialog::clickedMinor(VekNewFeatureLabel *dot)
{
    // A switch in progress must end first, since both animations and m_nPrevious are shared by all
    // switches.
    if (m_bAnimating || !dot)
        return;
    const int index = dot->property("index").toInt();
    if (index == m_nCurrent || index < 0 || index >= m_dots.size())
        return;
    m_nPrevious = m_nCurrent;
    m_dots.at(m_nPrevious)->setOn(false);
    m_nCurrent = index;
    m_dots.at(m_nCurrent)->setOn(true);
    startSwitch(m_nCurrent < m_nPrevious);
}

// Slides both pages by one dialog width. At a width of 600, going forwards moves the old page from
// x = 0 to -600 and the new one from 600 to 0; backwards, the old one leaves to 600 and the new
// one comes from -600.
void VekNewFeatureDialog::startSwitch(bool backwards)
{
    const int w = width();
    const int h = height();
    const QRect full(0, 0, w, h);
    const QRect left(-w, 0, w, h);
    const QRect right(w, 0, w, h);

    m_pOutAnimation->setStartValue(full);
    m_pOutAnimation->setEndValue(backwards ? right : left);
    m_pInAnimation->setStartValue(backwards ? left : right);
    m_pInAnimation->setEndValue(full);

    m_bAnimating = true;
    m_pOutAnimation->setTargetObject(m_pages.at(m_nPrevious));
    m_pInAnimation->setTargetObject(m_pages.at(m_nCurrent));
    m_pages.at(m_nCurrent)->show();
    m_pSwitchGroup->start();
}

void VekNewFeatureDialog::animationFinished()
{
    m_bAnimating = false;
    // The old page stays visible during the slide and is hidden only here.
    if (m_nPrevious >= 0 && m_nPrevious < m_pages.size())
        m_pages.at(m_nPrevious)->hide();
}
