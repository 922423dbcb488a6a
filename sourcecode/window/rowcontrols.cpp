/*
 * Draws a check box or push button in each cell of a view and turns mouse and key input into
 * clicks, without creating a widget per row. A left press on the control is remembered in
 * pressedIndex, which paint shows as sunken; the release in the same cell clears it and, if still
 * on the control, calls Click. Click updates the model for a check box and then emits the signal.
 * A filter on the viewport ends presses whose release lands outside the cell. Painting and hit
 * testing share ControlRect, so the drawn area is the one that reacts.
 */
#include "rowcontrols.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

// The view is also the parent, so the delegate is deleted with it at the latest.
RowControls::RowControls(Kind kind, const QString& name, const QString& caption, QAbstractItemView* view)
    : QStyledItemDelegate(view), kind(kind), caption(caption), view(view)
{
    setObjectName(name);
    // A press released outside its cell reaches no delegate: let it go here.
    view->viewport()->installEventFilter(this);
}

QRect RowControls::ControlRect(const QRect& cell) const
{
    if (kind == Button)
        return cell;
    QStyle* style = view->style();
    const QSize size(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view),
        style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view));
    // Centres the indicator: one of 16 by 16 in a 100 by 30 cell at the origin lies at x 42, y 7.
    return QStyle::alignedRect(view->layoutDirection(), Qt::AlignCenter, size, cell);
}

void RowControls::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cell as any other (selection, focus), without text or indicator of its own.
    QStyleOptionViewItem cell = option;
    // Fills in text and check indicator from the model, so removing them has to come after it.
    initStyleOption(&cell, index);
    cell.features &= ~(QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay);
    cell.text.clear();
    QStyle* style = view->style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);

    QStyleOptionButton control;
    control.initFrom(view);
    control.rect = ControlRect(option.rect);
    // Overwrites the state that initFrom took from the view; otherwise the view's own focus or
    // hover would show on every control.
    control.state = QStyle::State_Enabled;
    if (QPersistentModelIndex(index) == pressedIndex)
        control.state |= QStyle::State_Sunken;
    if (kind == CheckBox)
    {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        control.state |= on ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &control, painter, view);
    }
    else
    {
        // Sunken and raised exclude each other, so raised is set only while the button is not
        // pressed.
        if (!(control.state & QStyle::State_Sunken))
            control.state |= QStyle::State_Raised;
        control.text = caption;
        style->drawControl(QStyle::CE_PushButton, &control, painter, view);
    }
}

QSize RowControls::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyle* style = view->style();
    QStyleOptionButton control;
    control.initFrom(view);
    if (kind == CheckBox)
        return style->sizeFromContents(QStyle::CT_CheckBox, &control,
            QSize(style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, view),
                style->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, view)),
            view);
    // The size depends on the caption and font alone, so every row gets the same hint.
    Q_UNUSED(option);
    Q_UNUSED(index);
    control.text = caption;
    const QFontMetrics metrics = view->fontMetrics();
    return style->sizeFromContents(QStyle::CT_PushButton, &control,
        QSize(metrics.horizontalAdvance(caption), metrics.height()), view);
}

bool RowControls::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    switch (event->type())
    {
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click; handling it as a press keeps
    // rapid clicks from being lost.
    case QEvent::MouseButtonDblClick:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other buttons, and presses beside the indicator, are left to the view as for an ordinary
        // cell.
        if (mouse->button() != Qt::LeftButton || !ControlRect(option.rect).contains(mouse->position().toPoint()))
            return false;
        // Taken here, so the press neither selects nor moves the current cell.
        pressedIndex = index;
        view->viewport()->update(option.rect);
        return true;
    }
    case QEvent::MouseButtonRelease:
    {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const bool wasPressed = pressedIndex.isValid() && pressedIndex == QPersistentModelIndex(index);
        if (!wasPressed)
            return false;
        // Cleared before Click, so the slots run with the press already over.
        pressedIndex = QPersistentModelIndex();
        view->viewport()->update(option.rect);
        // A release in the cell but off the control cancels the press: with the indicator at x 42
        // to 57, letting go at x 70 toggles nothing.
        if (mouse->button() == Qt::LeftButton && ControlRect(option.rect).contains(mouse->position().toPoint()))
            Click(model, index);
        return true;
    }
    case QEvent::KeyPress:
    {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Space && key->key() != Qt::Key_Select)
            return false;
        // The key acts on the whole cell, with no position test and no sunken state.
        Click(model, index);
        return true;
    }
    default:
        return false;
    }
}

void RowControls::Click(QAbstractItemModel* model, const QModelIndex& index)
{
    if (kind == CheckBox)
    {
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        // Set before the signal, so slots read the new state. A partially checked cell counts as
        // off and becomes checked.
        model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    // Valid only while the signal is being emitted; a slot on a queued connection would run too
    // late to read it.
    clickedIndex = index;
    emit clicked();
    clickedIndex = QPersistentModelIndex();
}

bool RowControls::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && pressedIndex.isValid())
    {
        // Asks for the cell's present position, which may have moved by scrolling since the press.
        const QRect cell = view->visualRect(pressedIndex);
        // The cell's own release comes through editorEvent after this.
        if (!cell.contains(static_cast<QMouseEvent*>(event)->position().toPoint()))
        {
            pressedIndex = QPersistentModelIndex();
            view->viewport()->update(cell);
        }
    }
    // The release is passed on even after the press was cancelled, so the view still handles it.
    return QStyledItemDelegate::eventFilter(watched, event);
}
