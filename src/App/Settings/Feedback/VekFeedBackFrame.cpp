/*
 * Builds and runs the feedback form. One category table feeds both combo boxes and the id lookup,
 * so the lists and the ids sent cannot drift apart. Submitting checks the input, switches to the
 * busy view, copies the input into the worker's members and starts it; the worker's queued result
 * then either puts thanks into the busy view or brings the form back. Hiding the dialog resets the
 * widgets and the attachment for the next use. The dialog's widgets belong to it as children,
 * while the worker can outlive it if an upload overruns the wait.
 */
#include "App/Settings/Feedback/VekFeedBackFrame.h"

#include "App/Settings/Feedback/QmTextEdit.h"
#include "App/Settings/Feedback/TvComitSuggtionThread.h"
#include "App/Settings/Skins/VekSkinInfo.h"
#include "App/Settings/Skins/VekSkins.h"
#include "Base/ZelkConstants.h"
#include "Common/http/ZelkHttpUtils.h"
#include "Common/login/VekLoginLibrary.h"
#include "Interfaces/VekLoginOptionIntf.h"
#include "CommonFunc/MessageBox/TvMessageBox.h"
#include "Controls/TvClickLabel.h"
#include "Controls/TvCustomDlgTitleWidget.h"
#include "Platform/PlatformPaths.h"
#include "Controls/ZelkFileDialog.h"

#include <QBitmap>
#include <QCloseEvent>
#include <QHideEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QVector>

namespace {

// Stands in both boxes as the "nothing chosen" entry; the submit check compares against this same
// text, so the lists must use it unchanged.
const QString Placeholder = QStringLiteral("-请选择-");

// One row per selectable pair. The texts are UTF-8 literals and must be read with fromUtf8; id is
// the number sent for the pair.
struct Category
{
    const char *kind;
    const char *sub;
    int id;
};

// The maker's product lines, in the order both lists show them.
const char *const ProductLines[8] = {"产品线1", "产品线2", "产品线3", "产品线4",
                                     "产品线5", "产品线6", "产品线7", "产品线8"};

const QVector<Category> &categories()
{
    // Built once, on the first call. The row order matters, because buildUi fills the sub-category
    // lists in it.
    static const QVector<Category> table = [] {
        QVector<Category> t;
        // The eight lines get the ids 68 to 75, so the "其他" row that follows continues with 76.
        for (int i = 0; i < 8; ++i)
            t.append({"产品投诉", ProductLines[i], 68 + i});
        t.append({"产品投诉", "其他", 76});
        t.append({"销售投诉", "销售人员态度", 77});
        t.append({"销售投诉", "购买时价格异议", 78});
        t.append({"销售投诉", "销售过程处理不当", 79});
        t.append({"销售投诉", "销售承诺未履行", 80});
        t.append({"销售投诉", "不给维护", 81});
        t.append({"销售投诉", "涉及索赔", 82});
        t.append({"销售投诉", "其他", 83});
        t.append({"服务投诉", "服务态度", 84});
        t.append({"服务投诉", "服务过程处理不当", 85});
        t.append({"服务投诉", "服务承诺未履行", 86});
        t.append({"服务投诉", "涉及索赔", 87});
        t.append({"服务投诉", "其他", 88});
        // Gives the ids 91 to 98. The table has no row for 89 or 90, so the ids do not simply
        // follow from the row position.
        for (int i = 0; i < 8; ++i)
            t.append({"产品建议", ProductLines[i], 91 + i});
        t.append({"产品建议", "在线服务平台", 99});
        t.append({"产品建议", "工作台客户端", 100});
        t.append({"产品建议", "其他", 101});
        t.append({"服务建议", "人员能力", 102});
        t.append({"服务建议", "服务及时性", 103});
        t.append({"服务建议", "其他", 104});
        return t;
    }();
    return table;
}

QString appPath(const QString &relative)
{
    return PlatformPaths::applicationDir() + relative;
}

QString titleBackground()
{
    // The skin's own file is used if it exists; an empty path or a file that has gone falls back
    // to the common background.
    const QString skin = VekSkins::instance()->currentSkin()->strSkinFile;
    if (!skin.isEmpty() && QFileInfo(skin).isFile())
        return skin;
    return appPath(QStringLiteral("/Skin/Common/皮肤背景.jpg"));
}

QLabel *label(const QString &text, const QRect &geometry, QWidget *parent, const QString &name)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setGeometry(geometry);
    return l;
}

} // namespace

QStringList VekFeedBackFrame::kinds()
{
    return {Placeholder, QStringLiteral("产品投诉"), QStringLiteral("销售投诉"), QStringLiteral("服务投诉"),
            QStringLiteral("产品建议"), QStringLiteral("服务建议")};
}

QString VekFeedBackFrame::categoryId(const QString &kind, const QString &subCategory)
{
    // Both texts have to match, since a sub-category name alone is ambiguous: "其他" is 76, 83, 88,
    // 101 or 104 depending on the kind.
    for (const Category &c : categories()) {
        if (kind == QString::fromUtf8(c.kind) && subCategory == QString::fromUtf8(c.sub))
            return QString::number(c.id);
    }
    return QStringLiteral("65");
}

bool VekFeedBackFrame::isBlank(const QString &text)
{
    // Only these six characters count as blank. A text of full-width spaces (U+3000) therefore
    // counts as content, and an empty text falls through to true.
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (u != ' ' && u != '\t' && u != '\n' && u != '\v' && u != '\f' && u != '\r')
            return false;
    }
    return true;
}

bool VekFeedBackFrame::isAcceptablePicture(const QString &path)
{
    // Only the size decides, as the note under the box says.
    const QFileInfo info(path);
    // The limit itself is allowed: 2097152 bytes pass, 2097153 do not. A folder or a missing path
    // fails at isFile.
    return info.isFile() && info.size() <= MaxPictureBytes;
}

VekFeedBackFrame::VekFeedBackFrame(QWidget *parent)
    : QDialog(parent)
{
    // Has to come first, because the connections below use the widgets it creates.
    buildUi();
    // The worker emits its result from its own thread, so Qt queues the call and needs the type
    // registered by name to copy the argument. The slot then runs in the dialog's thread, where
    // touching widgets is allowed.
    qRegisterMetaType<ComitResult>("ComitResult");
    m_pWorker = new TvComitSuggtionThread(this);

    connect(m_pWorker, &TvComitSuggtionThread::signalComitResult, this, &VekFeedBackFrame::slotDoneComitResult);
    connect(m_pTitle, &TvCustomDlgTitleWidget::signalClickClose, this, &VekFeedBackFrame::slotClickClose);
    connect(m_pSubmit, &QPushButton::clicked, this, &VekFeedBackFrame::slotComitSuggtionClicked);
    connect(m_pPictureBox, &TvClickLabel::clicked, this, &VekFeedBackFrame::slotSelImageClicked);
    connect(m_pRemovePicture, &TvClickLabel::clicked, this, &VekFeedBackFrame::slotDelSelImageClicked);
    connect(m_pCloseButton, &QPushButton::clicked, this, &VekFeedBackFrame::slotCloseFrameClicked);
    connect(m_pRemovePicture, &TvClickLabel::enterLabel, this, &VekFeedBackFrame::slotChangeLabelHoreImage);
    connect(m_pRemovePicture, &TvClickLabel::leaveLabel, this, &VekFeedBackFrame::slotChangeLabelNomalImage);
    // Connected after buildUi has filled the box, so the filling does not already run the slot.
    connect(m_pKindBox, &QComboBox::currentTextChanged, this, &VekFeedBackFrame::slotChangeComBoContent);
}

VekFeedBackFrame::~VekFeedBackFrame()
{
    // The time-out is in seconds, wait() takes milliseconds. When the worker ends in time, it is
    // deleted as an ordinary child of the dialog.
    if (m_pWorker->isRunning() && !m_pWorker->wait(ZelkHttpUtils::serverTimeoutSeconds() * 1000)) {
        // The upload cannot be cut short; it ends on its own within the
        // socket's waits and then deletes its worker.
        disconnect(m_pWorker, nullptr, this, nullptr);
        // Without this the QObject destructor would delete the child while its thread still runs,
        // which Qt treats as fatal.
        m_pWorker->setParent(nullptr);
        connect(m_pWorker, &QThread::finished, m_pWorker, &QObject::deleteLater);
        // The thread may have ended between the wait and the connect, and its finished signal
        // would then have been missed. Asking for deletion twice does no harm, as Qt deletes the
        // object once.
        if (m_pWorker->isFinished())
            m_pWorker->deleteLater();
    }
}

void VekFeedBackFrame::buildUi()
{
    setFixedSize(660, 480);
    // Without a system frame the dialog needs its own title bar, the child widget below, and its
    // own border, drawn in paintEvent.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // White for the frame by the class's name: a rule without a selector
    // reaches every widget below it, the dialogs it opens too (their
    // default button's white caption then lies on white).
    setStyleSheet(QStringLiteral("VekFeedBackFrame { background-color:white }"));

    m_pTitle = new TvCustomDlgTitleWidget(this);
    // One pixel stays free at the top and at both sides (658 of 660 in width), because a child
    // widget would cover the border that paintEvent draws there.
    m_pTitle->move(1, 1);
    m_pTitle->setFixedWidth(width() - 2);
    m_pTitle->setTitleText(QStringLiteral("  意见反馈"));
    applyTitleSkin();

    m_pKindStar = label(QStringLiteral("*"), QRect(64, 45, 16, 16), this, QStringLiteral("kindStar"));
    m_pKindStar->setStyleSheet(QStringLiteral("color:red"));
    m_pKindCaption = label(QStringLiteral("投诉类型:"), QRect(80, 45, 64, 16), this, QStringLiteral("kindCaption"));
    m_pTextStar = label(QStringLiteral("*"), QRect(64, 70, 16, 16), this, QStringLiteral("textStar"));
    m_pTextStar->setStyleSheet(QStringLiteral("color:red"));
    m_pTextCaption = label(QStringLiteral("建议描述:"), QRect(80, 70, 64, 16), this, QStringLiteral("textCaption"));
    m_pPictureNote = label(QStringLiteral("注意 : 选择图片大小不能超过2M！"), QRect(64, 330, 230, 16), this,
                           QStringLiteral("pictureNote"));
    m_pInputError = label(QStringLiteral("投诉类型和建议描述不能为空!"), QRect(440, 60, 160, 16), this,
                          QStringLiteral("inputError"));
    m_pInputError->setStyleSheet(QStringLiteral("color:red"));
    m_pInputError->hide();
    m_pFailureText = label(QString(), QRect(400, 320, 250, 100), this, QStringLiteral("failureText"));
    m_pFailureText->setWordWrap(true);
    m_pFailureText->hide();

    m_pDescription = new QmTextEdit(this);
    m_pDescription->setObjectName(QStringLiteral("description"));
    m_pDescription->setStyleSheet(
        QStringLiteral("QmTextEdit{border-width: 1px;border-style: solid;border-color: rgb(19, 118, 178);}"));
    m_pDescription->setGeometry(64, 90, 530, 230);

    // Must be set before showDefaultPicture runs at the end of this method, which loads the file
    // named here.
    m_strDefaultPicture = appPath(QStringLiteral("/Skin/FeedBack/添加图片.png"));
    m_pPictureBox = new TvClickLabel(this);
    m_pPictureBox->setObjectName(QStringLiteral("pictureBox"));
    m_pPictureBox->setHoverEffectsOff(true);
    m_pPictureBox->setStyleSheet(QStringLiteral("background-image:url(%1);border-style: solid;border-width: 1px;"
                                                "border-color: rgb(19, 118, 178);")
                                     .arg(m_strDefaultPicture));
    m_pPictureBox->setGeometry(64, 350, 130, 90);
    m_pPictureBox->setCursor(Qt::PointingHandCursor);

    const QString buttonStyle = ZelkCommonConstants::TwoStateButtonStyle.arg(
        appPath(QStringLiteral("/Skin/Common/按扭底图.gif")), appPath(QStringLiteral("/Skin/Common/按扭底图激活.gif")));
    m_pSubmit = new QPushButton(QStringLiteral("提交"), this);
    m_pSubmit->setObjectName(QStringLiteral("submit"));
    m_pSubmit->setGeometry(500, 420, 100, 24);
    m_pSubmit->setStyleSheet(buttonStyle);

    m_pRemovePicture = new TvClickLabel(this);
    m_pRemovePicture->setObjectName(QStringLiteral("removePicture"));
    m_pRemovePicture->setHoverEffectsOff(true);
    m_pRemovePicture->setGeometry(182, 352, 11, 11);
    m_pRemovePicture->setStyleSheet(QStringLiteral("background: transparent;"));
    m_pRemovePicture->setToolTip(QStringLiteral("清除选择图片"));
    setRemoveButtonPicture(appPath(QStringLiteral("/Skin/FeedBack/tips_close_normal.png")));
    m_pRemovePicture->hide();

    m_pBusyMovie = new QMovie(appPath(QStringLiteral("/Skin/FeedBack/feedback_new.gif")), QByteArray(), this);
    m_pBusyPicture = new QLabel(this);
    m_pBusyPicture->setObjectName(QStringLiteral("busyPicture"));
    m_pBusyPicture->setGeometry(100, 31, 500, 238);
    m_pBusyPicture->setAlignment(Qt::AlignCenter);
    m_pBusyPicture->setMovie(m_pBusyMovie);
    m_pBusyMovie->start();
    m_pBusyPicture->hide();
    m_pStatusText = label(QStringLiteral("正在提交..."), QRect(1, 320, 658, 16), this, QStringLiteral("statusText"));
    m_pStatusText->setAlignment(Qt::AlignCenter);
    m_pStatusText->hide();
    m_pCloseButton = new QPushButton(QStringLiteral("关闭"), this);
    m_pCloseButton->setObjectName(QStringLiteral("closeButton"));
    m_pCloseButton->setGeometry(280, 380, 100, 24);
    m_pCloseButton->setStyleSheet(buttonStyle);
    m_pCloseButton->hide();

    const QString comboStyle = ZelkCommonConstants::ComboBoxStyle.arg(appPath(QStringLiteral("/Skin/Common/comboBoxArray.png")));
    m_pKindBox = new QComboBox(this);
    m_pKindBox->setObjectName(QStringLiteral("kindBox"));
    m_pKindBox->setGeometry(140, 45, 120, 20);
    m_pKindBox->setStyleSheet(comboStyle);
    m_pSubCategoryBox = new QComboBox(this);
    m_pSubCategoryBox->setObjectName(QStringLiteral("subCategoryBox"));
    m_pSubCategoryBox->setGeometry(270, 45, 120, 20);
    m_pSubCategoryBox->setStyleSheet(comboStyle);

    // The placeholder maps to itself, so slotChangeComBoContent needs no special case when the
    // user goes back to it.
    m_categoryMap.insert(Placeholder, QStringList{Placeholder});
    // The first row of a kind creates its list and later rows append to it, which keeps the
    // table's order within the kind.
    for (const Category &c : categories())
        m_categoryMap[QString::fromUtf8(c.kind)].append(QString::fromUtf8(c.sub));
    // The kinds come from kinds() and not from the map's keys, because QMap sorts its keys and
    // would lose the intended order.
    m_pKindBox->addItems(kinds());
    m_pSubCategoryBox->addItems(m_categoryMap.value(Placeholder));

    showDefaultPicture();
}

void VekFeedBackFrame::applyTitleSkin()
{
    m_pTitle->setSkin(titleBackground(), appPath(QStringLiteral("/Skin/Common/关闭.png")), 2);
}

QString VekFeedBackFrame::categoryId() const
{
    return categoryId(m_pKindBox->currentText(), m_pSubCategoryBox->currentText());
}

void VekFeedBackFrame::slotChangeComBoContent()
{
    // Cleared first, since addItems appends. The new kind's first entry then becomes the current
    // one: choosing "服务建议" selects "人员能力", which is id 102.
    m_pSubCategoryBox->clear();
    m_pSubCategoryBox->addItems(m_categoryMap.value(m_pKindBox->currentText()));
}

void VekFeedBackFrame::showDefaultPicture()
{
    m_picture = QPixmap(m_strDefaultPicture);
    // A missing default file gives a null pixmap, and scaling one only makes Qt print a warning.
    if (!m_picture.isNull())
        m_picture = m_picture.scaled(m_pPictureBox->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_pPictureBox->setPixmap(m_picture);
}

void VekFeedBackFrame::setRemoveButtonPicture(const QString &file)
{
    const QPixmap picture(file);
    m_pRemovePicture->setPixmap(picture);
    // The mask cuts the label to the opaque part of the picture, so clicks and hover on its
    // transparent corners go to the picture box underneath.
    if (!picture.isNull() && picture.hasAlphaChannel())
        m_pRemovePicture->setMask(picture.mask());
}

void VekFeedBackFrame::slotChangeLabelHoreImage()
{
    setRemoveButtonPicture(appPath(QStringLiteral("/Skin/FeedBack/tips_close_mouseover.png")));
}

void VekFeedBackFrame::slotChangeLabelNomalImage()
{
    setRemoveButtonPicture(appPath(QStringLiteral("/Skin/FeedBack/tips_close_normal.png")));
}

void VekFeedBackFrame::slotSelImageClicked()
{
    // Qt separates the patterns of a filter with blanks.
    const QString path = ZelkFileDialog::openFileName(this, QStringLiteral("打开"), QStringLiteral("attachment"),
                                                      QStringLiteral("图像文件(*.bmp *.jpg *.jpeg *.gif *.png)"));
    // An empty path means the choice was cancelled; a picture attached earlier stays attached.
    if (path.isEmpty())
        return;
    choosePicture(path);
}

void VekFeedBackFrame::choosePicture(const QString &path)
{
    // Stored before it is judged, because checkPicture works on the member and clears it again if
    // the file is missing or too large.
    m_strAttachment = path;
    checkPicture();
}

bool VekFeedBackFrame::checkPicture()
{
    if (!QFileInfo(m_strAttachment).isFile()) {
        m_strAttachment.clear();
        return false;
    }
    if (!isAcceptablePicture(m_strAttachment)) {
        refusePicture();
        return false;
    }
    m_pRemovePicture->show();
    // The button lies within the picture box (x from 182 inside 64 to 193) and is its sibling, so
    // it has to be on top to be seen and clicked.
    m_pRemovePicture->raise();
    m_pPictureNote->setStyleSheet(QStringLiteral("color:black"));
    // Stretched to the box's 130 by 90 pixels without keeping the proportions. This is just the
    // preview; the upload takes the file from its path.
    m_picture = QPixmap(m_strAttachment).scaled(m_pPictureBox->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_pPictureBox->setPixmap(m_picture);
    return true;
}

void VekFeedBackFrame::refusePicture()
{
    // The note stays red until checkPicture accepts a later picture and sets it back to black.
    m_pPictureNote->setStyleSheet(QStringLiteral("color:red"));
    TvMessageBox::information(this, QStringLiteral("提示"), QStringLiteral("抱歉,选择的图片不能超过2M,请重新选择！"),
                              titleBackground(), appPath(QStringLiteral("/Skin/Common/关闭.png")), 2,
                              QStringLiteral("确定"), QStringLiteral("Cancel"), TvMessageBox::OkOnly);
    m_pRemovePicture->hide();
    m_strAttachment.clear();
    showDefaultPicture();
}

void VekFeedBackFrame::slotDelSelImageClicked()
{
    m_pRemovePicture->hide();
    m_strAttachment.clear();
    showDefaultPicture();
}

void VekFeedBackFrame::setFormShown(bool shown)
{
    // Form and busy view share the same area and exclude each other, so one flag drives both. The
    // error texts and the remove button are left out because they depend on more than the view;
    // callers set them after this call.
    for (QWidget *w : {static_cast<QWidget *>(m_pKindStar), static_cast<QWidget *>(m_pTextStar),
                       static_cast<QWidget *>(m_pKindCaption), static_cast<QWidget *>(m_pTextCaption),
                       static_cast<QWidget *>(m_pPictureNote), static_cast<QWidget *>(m_pKindBox),
                       static_cast<QWidget *>(m_pSubCategoryBox), static_cast<QWidget *>(m_pDescription),
                       static_cast<QWidget *>(m_pPictureBox), static_cast<QWidget *>(m_pSubmit)})
        w->setVisible(shown);
    m_pBusyPicture->setVisible(!shown);
    m_pCloseButton->setVisible(!shown);
    m_pStatusText->setVisible(!shown);
}

QString VekFeedBackFrame::userIdText()
{
    VekLoginOptionIntf *intf = VekLoginLibrary::loginOptionIntf();
    const USER_INFO *info = intf ? intf->userInfo() : nullptr;
    // A missing interface, missing user data and an id of 0 or below all count as not signed in;
    // the empty text tells the submit slot so.
    if (!info || info->userId <= 0)
        return QString();
    return QString::number(info->userId);
}

void VekFeedBackFrame::showBusyView()
{
    m_pBusyMovie->start();
    setFormShown(false);
    m_pInputError->hide();
    m_pRemovePicture->hide();
    m_pFailureText->hide();
}

void VekFeedBackFrame::slotComitSuggtionClicked()
{
    const QString text = m_pDescription->toPlainText();
    // Checked before anything changes, so a refused submission leaves the form and its input as
    // they are.
    if (isBlank(text) || m_pSubCategoryBox->currentText() == Placeholder || m_pKindBox->currentText() == Placeholder) {
        m_pInputError->setText(QStringLiteral("投诉类型和建议描述不能为空!"));
        m_pInputError->show();
        return;
    }
    // The picture may have grown since it was chosen. One that is gone or
    // cannot be read goes on to the upload, which fails without sending.
    if (!m_strAttachment.isEmpty() && QFileInfo::exists(m_strAttachment) && !isAcceptablePicture(m_strAttachment)) {
        refusePicture();
        return;
    }

    showBusyView();
    // A submission still running (the dialog was hidden and shown again)
    // ends this busy view with its own result.
    if (m_pWorker->isRunning())
        return;
    const QString userId = userIdText();
    if (userId.isEmpty()) {
        // Nobody is signed in: nothing can be sent for anyone.
        slotDoneComitResult(ComitFailed);
        return;
    }
    // The worker reads these members in its own thread without a lock. Writing them is allowed
    // here because the isRunning check above has returned for a run still going on, and start()
    // comes last.
    m_pWorker->strUserId = userId;
    m_pWorker->strContent = text;
    m_pWorker->strPicPath = m_strAttachment;
    m_pWorker->strClassId = categoryId();
    m_pWorker->start();
}

void VekFeedBackFrame::showFailure()
{
    // Undoes showBusyView with the description, categories and attachment kept, so the user can
    // submit again without retyping.
    m_pBusyMovie->stop();
    setFormShown(true);
    m_pRemovePicture->show();
    m_pRemovePicture->raise();
    m_pInputError->setText(QString());
    m_pInputError->show();
    m_pFailureText->setText(QStringLiteral("<font color='red'>提交失败，可能是网络问题，请稍后重试</font>"));
    m_pFailureText->show();
}

void VekFeedBackFrame::slotDoneComitResult(ComitResult comitResult)
{
    // After success the busy view stays, with the thanks in place of the progress text and the
    // close button as the way out. The form returns when hideEvent resets the dialog.
    if (comitResult == ComitSucceeded)
        m_pStatusText->setText(QStringLiteral("谢谢您的反馈!"));
    else if (comitResult == ComitFailed)
        showFailure();
}

void VekFeedBackFrame::slotClickClose()
{
    m_pBusyMovie->stop();
    // reject() hides the dialog, so the reset in hideEvent follows from here.
    reject();
}

void VekFeedBackFrame::slotCloseFrameClicked()
{
    reject();
}

void VekFeedBackFrame::closeEvent(QCloseEvent *event)
{
    m_pBusyMovie->stop();
    QDialog::closeEvent(event);
}

void VekFeedBackFrame::showEvent(QShowEvent *event)
{
    // The failure text is not part of hideEvent's reset, so one left from the last use is removed
    // here.
    m_pFailureText->hide();
    // Reads the current skin again, so a skin changed since the last showing takes effect.
    applyTitleSkin();
    QDialog::showEvent(event);
}

void VekFeedBackFrame::hideEvent(QHideEvent *event)
{
    // Only a hide of the dialog itself empties it, not the desktop's
    // minimising.
    if (event->spontaneous()) {
        QDialog::hideEvent(event);
        return;
    }
    m_pBusyMovie->stop();
    // Ends a busy view that is still up, so the next showing starts with the form. It must precede
    // the hide of the remove button and the error text, which the reset wants gone.
    setFormShown(true);
    m_pInputError->hide();
    m_pRemovePicture->hide();
    m_pDescription->clear();
    // Replaces the thanks of an earlier success, which the next busy view would otherwise show
    // while still sending.
    m_pStatusText->setText(QStringLiteral("正在提交..."));
    // A running upload is not affected, as the worker holds its own copies of the path and the
    // texts.
    m_strAttachment.clear();
    showDefaultPicture();
    QDialog::hideEvent(event);
}

void VekFeedBackFrame::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    // A one-pixel outline reaches one pixel beyond the given size, hence the minus one: 659 by 479
    // draws on the columns 0 and 659 and the rows 0 and 479, the outermost ones of the 660 by 480
    // dialog.
    painter.drawRect(0, 0, width() - 1, height() - 1);
}
