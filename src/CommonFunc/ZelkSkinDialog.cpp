/*
 * Builds a frameless dialog from a title bar stacked on a content widget and restyles it when
 * other processes announce a new skin. The constructor wires two inputs: the bar's close signal
 * leads to slotClose(), and the message window's handler leads to handleWindowMessage(). That
 * handler passes a skin text to the title bar, after which showTitleSkin() reads the stored file
 * back and paints it. m_titleStyle, fixed in the constructor, is the base to which each skin is
 * added, so it must be filled before the first message is handled.
 */
#include "CommonFunc/ZelkSkinDialog.h"

#include "Platform/PlatformCodec.h"
#include "Platform/windowmessage/PlatformMessageReceiver.h"
#include "CommonFunc/ZelkCustomDlgTitleWidget.h"

#include <QVBoxLayout>

QColor ZelkSkinDialog::s_borderLineColor = QColor(QStringLiteral("#1f2375"));

// The second text and the first number are accepted and ignored. The title is used twice, for the
// window itself and for the drawn bar.
ZelkSkinDialog::ZelkSkinDialog(const QString &title, const QString &, const QString &closeImage, int, int width,
                               int height, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("skinDialog"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground, false);
    resize(width, height);
    setWindowTitle(title);

    m_pTitleWidget = new ZelkCustomDlgTitleWidget(title, QString(), closeImage, 1, this);
    m_pTitleWidget->setFixedHeight(26);
    m_pTitleWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_pTitleWidget->setTitlePos(10);
    m_pTitleWidget->setObjectName(QStringLiteral("skinDialogTitle"));
    // The bar's own rules, kept to the bar itself: unscoped, they would also
    // draw borders round its labels and buttons.
    m_titleStyle = m_pTitleWidget->styleSheet();
    // A sheet without braces is a bare list of declarations, so it is wrapped in a selector for
    // the bar's object name. One that already has rules is kept as it is.
    if (!m_titleStyle.contains(QLatin1Char('{')))
        m_titleStyle = QStringLiteral("#skinDialogTitle{%1}").arg(m_titleStyle);
    m_pTitleWidget->setStyleSheet(m_titleStyle);

    m_pContentWidget = new QWidget(this);
    m_pContentWidget->setObjectName(QStringLiteral("skinDialogContent"));
    m_pContentWidget->setAttribute(Qt::WA_StyledBackground);
    m_pContentWidget->setStyleSheet(QStringLiteral("background-color:%1").arg(QStringLiteral("#FFFFFF")));
    m_pContentWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pTitleWidget);
    layout->addWidget(m_pContentWidget);
    layout->setSpacing(0);
    // The margin of 2 keeps both children off the edge, so the 1px border set below on the dialog
    // is not covered by them.
    layout->setContentsMargins(2, 2, 2, 2);

    connect(m_pTitleWidget, &ZelkCustomDlgTitleWidget::signalClickClose, this, &ZelkSkinDialog::slotClose);
    setStyleSheet(QStringLiteral("#skinDialog{border: 1px solid #cccccc; border-radius:0px}"));

    m_messageWindow = new PlatformMessageReceiver(this);
    m_messageWindow->setHandler([this](const PlatformWindowMessage &message) { return handleWindowMessage(message); });
}

ZelkSkinDialog::~ZelkSkinDialog() = default;

void ZelkSkinDialog::setTitleIcon(const QPixmap &pixmap)
{
    m_pTitleWidget->setTitleIcon(pixmap);
}

void ZelkSkinDialog::setTitleHeight(int height)
{
    m_pTitleWidget->setFixedHeight(height);
}

// Replaces the content widget's whole style sheet, so any other rule set on that widget is lost.
// The text is inserted as it stands and must be a valid style sheet colour.
void ZelkSkinDialog::setContentBgColor(const QString &color)
{
    m_pContentWidget->setStyleSheet(QStringLiteral("background-color:%1").arg(color));
}

// The colour is static: one call changes it for the whole program, not for a single dialog.
void ZelkSkinDialog::setBoderLineColor(const QColor &color)
{
    s_borderLineColor = color;
}

void ZelkSkinDialog::slotClose()
{
    hide();
    destroy(true, true);
}

void ZelkSkinDialog::doOnMsgChangeSkin()
{
}

// Returns 1 for a message that was dealt with and 0 for one that was not. Copied data gives 1 even
// when its text does not mention a skin.
qint64 ZelkSkinDialog::handleWindowMessage(const PlatformWindowMessage &message)
{
    if (message.message == PlatformWindowMessageIds::CopyData) {
        // Read as 8-bit text up to the first zero byte; handled in any case.
        QByteArray bytes = message.copyData;
        const int zero = bytes.indexOf('\0');
        if (zero >= 0)
            bytes.truncate(zero);
        const QString text = PlatformCodec::fromGbk(bytes);
        if (text.contains(QLatin1String("SkinChanged"))) {
            // Only the first colon separates, so a drive letter survives: in
            // "SkinChanged:C:\a.png" the colon is at 11 and mid(12) gives "C:\a.png". Without a
            // colon the whole text is passed on.
            const int colon = text.indexOf(QLatin1Char(':'));
            m_pTitleWidget->slotChangeSkin(colon < 0 ? text : text.mid(colon + 1));
            showTitleSkin();
        }
        return 1;
    }
    if (message.message == SkinChangedMessage) {
        doOnMsgChangeSkin();
        return 1;
    }
    return 0;
}

void ZelkSkinDialog::showTitleSkin()
{
    // The title bar keeps the skin file; drawn here as its background so a
    // skin change is visible.
    QString file = m_pTitleWidget->skinFile();
    if (file.isEmpty())
        return;
    // Backslashes must be doubled before quotes are escaped; in the other order the backslash
    // added for a quote would itself be doubled and the quote would end the url early.
    file.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    // Starts from m_titleStyle each time, so a new skin replaces the last one instead of piling up
    // rules.
    m_pTitleWidget->setStyleSheet(
        QStringLiteral("%1 #skinDialogTitle{border-image:url(\"%2\");}").arg(m_titleStyle, file));
}

bool ZelkSkinDialog::nativeEvent(const QByteArray &eventType, void *message, long *result)
{
    // Messages of other processes arrive through messageWindow(), not as
    // native events of this platform.
    return QDialog::nativeEvent(eventType, message, result);
}

void ZelkSkinDialog::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
}
