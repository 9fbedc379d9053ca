#pragma once
// A single-line edit field with its caption to the left: the label's right
// edge stands 3 pixels left of the box and it is centred vertically on it.

#include <QLineEdit>

class QLabel;

namespace hvi {

class LabeledEdit : public QLineEdit
{
    Q_OBJECT
public:
    LabeledEdit(const QString &name, const QString &label, QWidget *parent);

    [[nodiscard]] QLabel *label() const { return m_label; }
    // Places the box and its label.
    void place(int left, int top, int width, int height);

private:
    QLabel *m_label;
};

} // namespace hvi
