/*
 * Pairs a line edit with a right-aligned buddy label on the same parent; place sets the box and
 * puts the label left of it.
 */
#include "labelededit.h"

#include <QLabel>

namespace hvi {

LabeledEdit::LabeledEdit(const QString &name, const QString &label, QWidget *parent)
    : QLineEdit(parent), m_label(new QLabel(label, parent))
{
    setObjectName(name);
    m_label->setObjectName(name + QStringLiteral("Label"));
    m_label->setBuddy(this);
    m_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void LabeledEdit::place(int left, int top, int width, int height)
{
    setGeometry(left, top, width, height);
    m_label->adjustSize();
    const int w = m_label->sizeHint().width();
    const int h = m_label->sizeHint().height();
    // A box at left 100, height 24 with a 40×16 label puts the label at x 57, 4 pixels below the
    // box's top.
    m_label->setGeometry(left - 3 - w, top + (height - h) / 2, w, h);
}

} // namespace hvi
