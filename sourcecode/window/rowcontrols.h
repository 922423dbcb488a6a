#pragma once
// The check boxes and buttons of the overview rows, drawn and clicked in the
// table's own cells: a large fleet would otherwise need a widget per cell.
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

class QAbstractItemView;

class RowControls : public QStyledItemDelegate
{
    Q_OBJECT
public:
    enum Kind
    {
        CheckBox,
        Button,
    };
    // name: the object name the handlers and tests know the control by;
    // caption: a button's text.
    RowControls(Kind kind, const QString& name, const QString& caption, QAbstractItemView* view);

    Kind GetKind() const { return kind; }
    QString Caption() const { return caption; }
    // Where the control lies in a cell of that rectangle.
    QRect ControlRect(const QRect& cell) const;
    // The cell whose control was clicked last; valid while clicked() runs.
    QModelIndex ClickedIndex() const { return clickedIndex; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

signals:
    // A check box has already changed its item's check state.
    void clicked();

protected:
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Click(QAbstractItemModel* model, const QModelIndex& index);

    const Kind kind;
    const QString caption;
    QAbstractItemView* view;
    // The control held down by the mouse; drawn sunk in.
    QPersistentModelIndex pressedIndex;
    QPersistentModelIndex clickedIndex;
};
