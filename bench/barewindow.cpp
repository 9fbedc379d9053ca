// hvi-bare-window: the yardstick of the monitor's start-up. A plain Qt
// Widgets window with the same kinds of widgets as the monitor's (group
// boxes, labelled line edits with the same style sheets, check boxes, push
// buttons, an empty six-column table view with Chinese captions, the same
// font and size), and nothing else: no database, sound, history, tray or
// metrics. startup.sh runs it and the monitor in pairs and compares them.

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {

// No rows and six columns, so the view draws only its header and never asks data() for a cell.
class EmptyList : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex & = {}) const override { return 0; }
    int columnCount(const QModelIndex & = {}) const override { return 6; }
    QVariant data(const QModelIndex &, int) const override { return {}; }
    // Returns a caption only for horizontal display-role requests in sections 0 to 5; every other
    // request gets an empty QVariant.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        static const char16_t *const captions[] = {u"探头编号", u"时间", u"温度", u"温度超差", u"湿度", u"湿度超差"};
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 6)
            return {};
        return QString::fromUtf16(captions[section]);
    }
};

// Places a line edit at geometry and a right-aligned label 3 px to its left, centred on the edit's
// height. For {88, 14, 41, 19} and a label hint of 80 by 15, the label lands at x 5, y 16. Both
// widgets are owned by parent. flat gives the edit a 1 px grey border through a style sheet
// instead of its native frame.
void edit(QWidget *parent, const QString &label, const QString &text, QRect geometry, bool flat)
{
    auto *box = new QLineEdit(text, parent);
    box->setGeometry(geometry);
    if (flat)
        box->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #808080; }"));
    auto *caption = new QLabel(label, parent);
    caption->setBuddy(box);
    caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const QSize hint = caption->sizeHint();
    caption->setGeometry(geometry.x() - 3 - hint.width(), geometry.y() + (geometry.height() - hint.height()) / 2,
                         hint.width(), hint.height());
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("HVI实验室连结池和温湿度监测"));
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(13);
    window.setFont(font);
    // The Button role with auto-fill paints the whole window in the palette's button colour rather
    // than its window colour.
    window.setBackgroundRole(QPalette::Button);
    window.setAutoFillBackground(true);
    window.resize(861, 509);
    window.move(298, 114);

    (new QPushButton(QStringLiteral("确定"), &window))->setGeometry(680, 472, 75, 25);
    (new QPushButton(QStringLiteral("取消"), &window))->setGeometry(80, 472, 75, 25);
    // The two boxes stack without overlap, from 0 to 89 and from 89 to 465, which leaves the
    // buttons at y 472 below both.
    auto *top = new QGroupBox(QStringLiteral("连结池监测"), &window);
    top->setGeometry(0, 0, 861, 89);
    auto *bottom = new QGroupBox(QStringLiteral("温湿度监测"), &window);
    bottom->setGeometry(0, 89, 861, 376);

    edit(top, QStringLiteral("最大进程数："), {}, {88, 14, 41, 19}, true);
    edit(top, QStringLiteral("最大会话数："), {}, {216, 14, 41, 19}, true);
    edit(top, QStringLiteral("当前进程数："), {}, {376, 13, 41, 19}, true);
    edit(top, QStringLiteral("当前会话数："), {}, {520, 14, 41, 19}, true);
    edit(top, QStringLiteral("当前抽检个数:"), {}, {665, 12, 40, 19}, true);
    edit(top, QStringLiteral("进程报警数："), QStringLiteral("210"), {88, 36, 41, 19}, true);
    edit(top, QStringLiteral("抽检报警数："), QStringLiteral("32"), {216, 37, 41, 19}, true);
    edit(top, QStringLiteral("温湿度报警点数："), QStringLiteral("2"), {376, 38, 41, 19}, true);
    // The three refresh fields are 21 px high and keep the native frame, unlike the 19 px count
    // fields above them.
    edit(top, QStringLiteral("温湿度刷新[秒]:"), QStringLiteral("60"), {520, 38, 41, 21}, false);
    edit(top, QStringLiteral("连结池刷新[秒]:"), QStringLiteral("5"), {664, 38, 41, 21}, false);
    edit(top, QStringLiteral("抽检刷新[秒]:"), QStringLiteral("10"), {800, 10, 41, 21}, false);
    (new QCheckBox(QStringLiteral("连结池监测"), top))->setGeometry(13, 64, 89, 17);
    (new QCheckBox(QStringLiteral("温湿度监测"), top))->setGeometry(365, 64, 89, 17);
    (new QCheckBox(QStringLiteral("抽检个数监测"), top))->setGeometry(709, 64, 101, 21);

    // setModel does not take ownership, so the model lives on main's stack beside the window.
    EmptyList list;
    auto *view = new QTableView(bottom);
    view->setModel(&list);
    view->setGeometry(2, 15, 857, 359);
    // Rows are a fixed 18 px with no row numbers shown, and the column widths add up to 700 of the
    // view's 857 px.
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(18);
    const int widths[] = {100, 200, 100, 100, 100, 100};
    for (int c = 0; c < 6; ++c)
        view->setColumnWidth(c, widths[c]);

    window.show();
    // Returns when the window is closed, or when the preloaded first-paint filter quits the loop
    // after the first paint.
    return QApplication::exec();
}
