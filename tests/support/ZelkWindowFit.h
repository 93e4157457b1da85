#pragma once

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QColor>
#include <QCoreApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHash>
#include <QVector>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStringList>
#include <QStyle>
#include <QStyleOption>
#include <QWidget>

// What a screenshot shows drawn wrongly although every picture loaded: a
// visible label, button or line edit whose contents rectangle has no room
// for its text in its own font or whose text is drawn in the colour of the
// ground it lies on, a spin box without room for its arrows, and a button
// that shows more than one state of the picture strip its sheet names. Each
// line names the widget and the sizes or colours that do not fit.
namespace ZelkWindowFit {

inline QString nameOf(const QWidget *widget)
{
    QString name = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        name += QLatin1Char('#') + widget->objectName();
    return name;
}

inline QString quoted(const QString &text)
{
    QString shown = text.simplified();
    if (shown.size() > 24)
        shown = shown.left(24) + QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

inline QString sizeText(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// A line box is taller than its font's size (the leading of the ascent and
// descent); the glyphs need only the size itself. The height checks give the
// last line that much.
inline int glyphSlack(const QWidget *widget)
{
    return qMax(0, widget->fontMetrics().height() - QFontInfo(widget->font()).pixelSize());
}

// A label draws its text with the size its own size hints ask for: the one
// line of a plain label, the height of a wrapped one at its width.
inline QString labelProblem(QLabel *label)
{
    if (label->text().isEmpty() || !label->pixmap(Qt::ReturnByValue).isNull() || label->movie())
        return QString();
    const QSize have = label->size();
    if (label->wordWrap()) {
        const int need = label->heightForWidth(have.width()) - glyphSlack(label);
        if (need > have.height())
            return QStringLiteral("%1 %2: wrapped text needs %3 px of height, has %4")
                .arg(nameOf(label), quoted(label->text()))
                .arg(need)
                .arg(have.height());
        return QString();
    }
    QSize need = label->minimumSizeHint();
    need.rheight() -= glyphSlack(label);
    if (need.width() > have.width() || need.height() > have.height())
        return QStringLiteral("%1 %2: text needs %3, has %4")
            .arg(nameOf(label), quoted(label->text()), sizeText(need), sizeText(have));
    return QString();
}

inline QString buttonProblem(QAbstractButton *button)
{
    const QString text = button->text();
    if (text.isEmpty())
        return QString();
    const QFontMetrics metrics = button->fontMetrics();
    QSize need = metrics.size(Qt::TextShowMnemonic, text);
    if (!button->icon().isNull())
        need.rwidth() += button->iconSize().width() + 4;
    QRect room = button->contentsRect();
    const char *const className = button->metaObject()->className();
    // Buttons the style draws: the style's own contents rectangle. Buttons
    // that paint themselves draw the text in their whole rectangle.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (qstrcmp(className, "QPushButton") == 0)
        room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    else if (qobject_cast<QCheckBox *>(button) && qstrcmp(className, "QCheckBox") == 0)
        room = button->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, button);
    else if (qobject_cast<QRadioButton *>(button) && qstrcmp(className, "QRadioButton") == 0)
        room = button->style()->subElementRect(QStyle::SE_RadioButtonContents, &option, button);
    need.rheight() -= glyphSlack(button);
    if (need.width() > room.width() || need.height() > room.height())
        return QStringLiteral("%1 %2: text needs %3, has %4")
            .arg(nameOf(button), quoted(text), sizeText(need), sizeText(room.size()));
    return QString();
}

// The rectangle a line edit draws its line in, as its paint event takes it.
inline QRect lineEditRoom(QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (edit->isReadOnly())
        option.state |= QStyle::State_ReadOnly;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    return room.marginsRemoved(edit->textMargins());
}

inline QString lineEditProblem(QLineEdit *edit)
{
    const QFontMetrics metrics = edit->fontMetrics();
    const QRect room = lineEditRoom(edit);
    const int need = metrics.height() - glyphSlack(edit);
    if (need > room.height())
        return QStringLiteral("%1 %2: a line of text needs %3 px of height, has %4")
            .arg(nameOf(edit), quoted(edit->text().isEmpty() ? edit->placeholderText() : edit->text()))
            .arg(need)
            .arg(room.height());
    // A spin box's number is never scrolled out of sight.
    auto *spin = qobject_cast<QAbstractSpinBox *>(edit->parentWidget());
    if (spin && metrics.horizontalAdvance(edit->text()) + 4 > room.width())
        return QStringLiteral("%1 %2: its number needs %3 px of width, has %4")
            .arg(nameOf(spin), quoted(edit->text()))
            .arg(metrics.horizontalAdvance(edit->text()) + 4)
            .arg(room.width());
    return QString();
}

// The ink of a button of a spin box as drawn: pixels that stand out from
// the button's own ground (its most common colour).
inline QVector<QPoint> spinButtonInk(const QImage &drawn, const QRect &button)
{
    QHash<QRgb, int> counts;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            ++counts[drawn.pixel(x, y)];
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    QVector<QPoint> ink;
    for (int y = button.top(); y <= button.bottom(); ++y)
        for (int x = button.left(); x <= button.right(); ++x)
            if (qAbs(qGray(drawn.pixel(x, y)) - qGray(ground)) > 24)
                ink << QPoint(x, y);
    return ink;
}

// Up and down buttons of a spin box big enough for an arrow, each showing
// one: ink that is there and as symmetric left to right as an arrow is (a
// frame's stray corner is not).
inline QString spinBoxProblem(QAbstractSpinBox *spin)
{
    if (spin->buttonSymbols() == QAbstractSpinBox::NoButtons || spin->size().isEmpty())
        return QString();
    QStyleOptionSpinBox option;
    option.initFrom(spin);
    option.rect = spin->rect();
    option.frame = spin->hasFrame();
    option.buttonSymbols = spin->buttonSymbols();
    option.subControls = QStyle::SC_SpinBoxFrame | QStyle::SC_SpinBoxEditField | QStyle::SC_SpinBoxUp
                         | QStyle::SC_SpinBoxDown;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    QImage drawn(spin->size(), QImage::Format_RGB32);
    drawn.fill(Qt::white);
    spin->render(&drawn);
    for (const QStyle::SubControl control : {QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown}) {
        const QString which = control == QStyle::SC_SpinBoxUp ? QStringLiteral("up") : QStringLiteral("down");
        const QRect button = spin->style()->subControlRect(QStyle::CC_SpinBox, &option, control, spin)
                                 .intersected(drawn.rect());
        if (button.width() < 7 || button.height() < 5)
            return QStringLiteral("%1: its %2 button is %3, too small for an arrow")
                .arg(nameOf(spin), which, sizeText(button.size()));
        // The arrow sits inside the button, clear of its frame lines.
        const QVector<QPoint> ink = spinButtonInk(drawn, button.adjusted(2, 2, -2, -2));
        if (ink.size() < 3)
            return QStringLiteral("%1: its %2 button shows no arrow").arg(nameOf(spin), which);
        int left = button.right(), right = button.left();
        for (const QPoint &p : ink) {
            left = qMin(left, p.x());
            right = qMax(right, p.x());
        }
        int mirrored = 0;
        for (const QPoint &p : ink) {
            const QPoint mirror(left + right - p.x(), p.y());
            if (ink.contains(mirror))
                ++mirrored;
        }
        if (mirrored * 10 < ink.size() * 8)
            return QStringLiteral("%1: its %2 button shows no arrow, only a lopsided mark (%3 of %4 pixels mirror)")
                .arg(nameOf(spin), which)
                .arg(mirrored)
                .arg(ink.size());
    }
    return QString();
}

// Pictures named by sheets that reach a widget: its own sheet's, and the
// rules of the sheets above it that name it by its object name.
inline QStringList picturesNaming(QWidget *widget)
{
    static const QRegularExpression rule(QStringLiteral("([^{}]*)\\{([^}]*)\\}"));
    static const QRegularExpression url(QStringLiteral("url\\(\\s*['\"]?([^'\")]+)['\"]?\\s*\\)"));
    QStringList pictures;
    const auto collect = [&](const QString &body) {
        auto it = url.globalMatch(body);
        while (it.hasNext()) {
            const QString path = it.next().captured(1).trimmed();
            if (!pictures.contains(path))
                pictures << path;
        }
    };
    const QString own = widget->styleSheet();
    if (!own.contains(QLatin1Char('{')))
        collect(own);
    const QString id = QLatin1Char('#') + widget->objectName();
    for (QWidget *sheet = widget; sheet; sheet = sheet->parentWidget()) {
        auto it = rule.globalMatch(sheet->styleSheet());
        while (it.hasNext()) {
            const auto match = it.next();
            const QString selector = match.captured(1).trimmed();
            // The plain state only: a hover picture shows when hovered.
            const bool names = widget->objectName().isEmpty()
                                   ? false
                                   : QRegularExpression(QRegularExpression::escape(id) + QStringLiteral("(?![\\w-])(?!:)"))
                                         .match(selector)
                                         .hasMatch();
            if (names || (sheet == widget && selector.isEmpty()))
                collect(match.captured(2));
        }
    }
    return pictures;
}

// A strip of two to five square-or-wider frames side by side: the width a
// whole multiple of the height.
inline int stripStates(const QImage &picture)
{
    if (picture.isNull() || picture.height() < 8)
        return 0;
    for (int states = 5; states >= 2; --states) {
        if (picture.width() % states == 0 && picture.width() / states >= picture.height() - 1
            && picture.width() / states <= picture.height() + 1)
            return states;
    }
    return 0;
}

// A button that paints a picture strip from its sheet shows one frame: what
// it paints itself (no background, no children) is no wider than a frame.
inline QString stripProblem(QAbstractButton *button)
{
    if (!button->text().isEmpty() || button->size().isEmpty())
        return QString();
    for (const QString &path : picturesNaming(button)) {
        const QImage picture(path);
        const int states = stripStates(picture);
        if (states == 0)
            continue;
        QImage drawn(button->size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        button->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
        int left = drawn.width(), right = -1;
        for (int y = 0; y < drawn.height(); ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
            for (int x = 0; x < drawn.width(); ++x) {
                if (qAlpha(line[x]) > 0) {
                    left = qMin(left, x);
                    right = qMax(right, x);
                }
            }
        }
        const int frame = picture.width() / states;
        if (right - left + 1 > frame)
            return QStringLiteral("%1: shows %2 px of the %3-state strip %4, one state is %5 px")
                .arg(nameOf(button))
                .arg(right - left + 1)
                .arg(states)
                .arg(path)
                .arg(frame);
    }
    return QString();
}

inline QString colourText(QRgb colour)
{
    return QColor(colour).name();
}

// The largest difference of one colour channel.
inline int colourDistance(QRgb a, QRgb b)
{
    return qMax(qAbs(qRed(a) - qRed(b)), qMax(qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))));
}

// Where a widget draws its text: the room the size checks measure.
inline QRect textRoom(QWidget *widget)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget))
        return lineEditRoom(edit);
    if (auto *button = qobject_cast<QPushButton *>(widget)) {
        if (qstrcmp(button->metaObject()->className(), "QPushButton") == 0) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            option.icon = button->icon();
            option.iconSize = button->iconSize();
            return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        }
    }
    return widget->contentsRect();
}

// The text a widget shows, when the contrast rule judges it: a label's
// (not a picture's), a button's, a line edit's own (a placeholder is meant
// to be faint).
inline QString shownText(QWidget *widget)
{
    QString text;
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        if (label->pixmap(Qt::ReturnByValue).isNull() && !label->movie())
            text = label->text();
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        text = button->text();
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        if (edit->echoMode() == QLineEdit::Normal)
            text = edit->text();
    }
    return text.simplified();
}

// Text drawn in its ground's colour: in the window as drawn, the widget's
// text room has a ground (a colour that fills most of it) and nothing in
// it stands out from that ground. A ground that is a picture or a gradient
// is not judged, nor one the desktop shows through.
inline QString contrastProblem(QWidget *widget, const QImage &drawn)
{
    const QString text = shownText(widget);
    if (text.isEmpty())
        return QString();
    const QRect room = QRect(widget->mapTo(widget->window(), textRoom(widget).topLeft()), textRoom(widget).size())
                           .intersected(drawn.rect());
    if (room.width() < 4 || room.height() < 4)
        return QString();
    QHash<QRgb, int> counts;
    for (int y = room.top(); y <= room.bottom(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(drawn.constScanLine(y));
        for (int x = room.left(); x <= room.right(); ++x)
            ++counts[line[x]];
    }
    QRgb ground = 0;
    int most = -1;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > most) {
            most = it.value();
            ground = it.key();
        }
    }
    if (qAlpha(ground) != 255 || most * 2 < room.width() * room.height())
        return QString();
    int strongest = 0;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it)
        strongest = qMax(strongest, colourDistance(it.key(), ground));
    // Anti-aliased glyphs of any readable colour reach far past this.
    const int Faint = 40;
    if (strongest >= Faint)
        return QString();
    return QStringLiteral("%1 %2: its text does not stand out from its ground %3 (no pixel differs by more than %4)")
        .arg(nameOf(widget), quoted(text), colourText(ground))
        .arg(strongest);
}

} // namespace ZelkWindowFit

// Every problem of the window's visible widgets, one line each.
inline QStringList zelkWindowFitProblems(QWidget *window)
{
    // A text set since the last layout pass gets its room in the pass that
    // runs before the next paint: run it, so the check sees what is drawn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList problems;
    QImage drawn;
    QList<QWidget *> widgets = window->findChildren<QWidget *>();
    widgets.prepend(window);
    for (QWidget *widget : widgets) {
        if (widget != window && !widget->isVisibleTo(window))
            continue;
        widget->ensurePolished();
        QString problem;
        if (auto *label = qobject_cast<QLabel *>(widget))
            problem = ZelkWindowFit::labelProblem(label);
        else if (auto *edit = qobject_cast<QLineEdit *>(widget))
            problem = ZelkWindowFit::lineEditProblem(edit);
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(widget))
            problem = ZelkWindowFit::spinBoxProblem(spin);
        else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
            problem = ZelkWindowFit::buttonProblem(button);
            if (problem.isEmpty())
                problem = ZelkWindowFit::stripProblem(button);
        }
        if (problem.isEmpty() && !ZelkWindowFit::shownText(widget).isEmpty()) {
            // The window as drawn, once, for the texts' grounds.
            if (drawn.isNull()) {
                drawn = QImage(window->size(), QImage::Format_ARGB32_Premultiplied);
                drawn.fill(Qt::transparent);
                window->render(&drawn);
            }
            problem = ZelkWindowFit::contrastProblem(widget, drawn);
        }
        if (!problem.isEmpty())
            problems << problem;
    }
    return problems;
}
