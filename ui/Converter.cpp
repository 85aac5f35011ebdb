/*
 * Builds a fixed-size dialog for one conversion job and ties its widgets to the engine object it
 * owns. The constructor creates the widgets, binds engine values to them, connects clicks and
 * shortcuts to engine handlers, and only then runs the engine's FormCreate, so that what this sets
 * finds the widgets already listening. Later the show, close and help-click events are handed to
 * the engine, which can refuse a close. Bindings refer to engine members and engine values call
 * back into widgets, so neither side may be used after the other is gone.
 */
#include "ui/Converter.h"

#include "ui/bindings.h"
#include "ui/qt_host.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>

namespace ui {
namespace {

// The size is fitted after the font is set, because adjustSize measures the text in the current
// font. The range row reads the resulting width to place its next item.
QLabel* MakeLabel(QWidget* parent, const char* text, int x, int y) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setFont(SongFont(12));
    label->adjustSize();
    label->move(x, y);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, int x, int y) {
    auto* button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setObjectName(name);
    button->setGeometry(x, y, 113, 25);
    button->setFont(SongFont(12, true));
    return button;
}

// A read-only field with a chooser button at its right end.
QLineEdit* MakeChooserEdit(QWidget* parent, const char* name, QRect geometry,
                           QToolButton*& button) {
    // The given rectangle covers both widgets. For {104, 14, 425, 22} the right edge is pixel 528,
    // so the edit spans 104 to 504 and the button 506 to 528, with one pixel free between them.
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFont(SongFont(12));
    edit->setGeometry(geometry.adjusted(0, 0, -24, 0));
    button = new QToolButton(parent);
    button->setObjectName(QString(name) + "Button");
    button->setText("…");
    button->setGeometry(geometry.right() - 22, geometry.top(), 23, geometry.height());
    return edit;
}

QComboBox* MakeCombo(QWidget* parent, const char* name, int x, int y, int width) {
    auto* combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setFont(SongFont(12));
    combo->setGeometry(x, y, width, 22);
    return combo;
}

// Flags other than Ctrl, Alt and Shift are masked out before the comparison, while an extra Shift
// makes it fail. The two combinations must stay the same as those of Action1 and Action2, or
// eventFilter holds back the wrong keys.
bool IsShortcut(QKeyEvent* key) {
    auto mods = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    return (key->key() == Qt::Key_A && mods == Qt::ControlModifier) ||
           (key->key() == Qt::Key_W && mods == (Qt::ControlModifier | Qt::AltModifier));
}

} // namespace

// The engine is built before the body runs, so its control values exist when the bindings take
// references to them.
TFMConverter::TFMConverter(engine::Host& host, platform::TdxMemData& table,
                           const std::string& programFolder)
    : engine_(host, table, programFolder) {
    setObjectName("FMConverter");
    setWindowTitle("转换参数");
    // With CustomizeWindowHint the window gets just the decorations named here, a title and a
    // close button, so it cannot be minimised or maximised from its frame.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                   Qt::WindowCloseButtonHint);
    // The height is the sum of the two panels below, 48 and 216; changing one means changing the
    // other two numbers.
    setFixedSize(540, 264);

    Panel2 = new QWidget(this);
    Panel2->setObjectName("Panel2");
    Panel2->setGeometry(0, 0, 540, 48);
    MakeLabel(Panel2, "分辨率:", 24, 16);
    bsSkinComboBox1 = MakeCombo(Panel2, "bsSkinComboBox1", 104, 14, 185);
    Label2 = new QLabel("帮助", Panel2);
    Label2->setObjectName("Label2");
    QFont link = SongFont(15, true);
    link.setUnderline(true);
    Label2->setFont(link);
    Label2->setStyleSheet("color: navy;");
    Label2->setCursor(Qt::PointingHandCursor);
    Label2->adjustSize();
    Label2->move(488, 16);
    // A QLabel has no clicked signal, so the click is caught in eventFilter. Installing the same
    // filter again in the loop further down does not make it run twice.
    Label2->installEventFilter(this);

    bsSkinPanel1 = new QWidget(this);
    bsSkinPanel1->setObjectName("bsSkinPanel1");
    bsSkinPanel1->setGeometry(0, 48, 540, 216);
    MakeLabel(bsSkinPanel1, "源文件:", 24, 16);
    bsSkinFileEdit1 =
        MakeChooserEdit(bsSkinPanel1, "bsSkinFileEdit1", {104, 14, 425, 22}, bsSkinFileEdit1Button);
    MakeLabel(bsSkinPanel1, "目标路径:", 24, 42 + 2);
    bsSkinDirectoryEdit1 = MakeChooserEdit(bsSkinPanel1, "bsSkinDirectoryEdit1", {104, 42, 425, 22},
                                           bsSkinDirectoryEdit1Button);
    MakeLabel(bsSkinPanel1, "目标文件名:", 24, 77 + 2);
    bsSkinEdit1 = new QLineEdit(bsSkinPanel1);
    bsSkinEdit1->setObjectName("bsSkinEdit1");
    bsSkinEdit1->setFont(SongFont(12));
    bsSkinEdit1->setGeometry(105, 76, 161, 22);
    MakeLabel(bsSkinPanel1, "参数设定:", 24, 113);
    auto* bsSkinPanel2 = new QWidget(bsSkinPanel1);
    bsSkinPanel2->setObjectName("bsSkinPanel2");
    bsSkinPanel2->setGeometry(104, 106, 425, 30);
    MakeLabel(bsSkinPanel2, "转换品质:", 8, 8);
    bsSkinComboBox2 = MakeCombo(bsSkinPanel2, "bsSkinComboBox2", 65, 4, 96);
    MakeLabel(bsSkinPanel2, "宽高比选择：", 232, 8);
    bsSkinComboBox3 = MakeCombo(bsSkinPanel2, "bsSkinComboBox3", 312, 4, 105);

    bsSkinCheckRadioBox1 = new QCheckBox("转换范围", bsSkinPanel1);
    bsSkinCheckRadioBox1->setObjectName("bsSkinCheckRadioBox1");
    bsSkinCheckRadioBox1->setFont(SongFont(12));
    bsSkinCheckRadioBox1->setGeometry(24, 146, 78, 22);
    auto* bsSkinPanel3 = new QWidget(bsSkinPanel1);
    bsSkinPanel3->setObjectName("bsSkinPanel3");
    bsSkinPanel3->setGeometry(104, 142, 425, 30);
    // Running left edge of the range row; both helpers below place an item at x and move x past
    // it.
    int x = 6;
    auto label = [&](const char* text) {
        x = MakeLabel(bsSkinPanel3, text, x, 8)->geometry().right() + 4;
    };
    // A box is 46 wide and x advances by 50, which leaves 4 pixels: a box at 80 covers 80 to 125
    // and the next label starts at 130.
    auto spin = [&](const char* name) {
        auto* s = new QSpinBox(bsSkinPanel3);
        s->setObjectName(name);
        s->setFont(SongFont(12));
        s->setGeometry(x, 4, 46, 22);
        x += 50;
        return s;
    };
    label("转换开始于:");
    bsSkinSpinEdit1 = spin("bsSkinSpinEdit1");
    label("时");
    bsSkinSpinEdit2 = spin("bsSkinSpinEdit2");
    label("分");
    x += 12;
    label("持续:");
    bsSkinSpinEdit3 = spin("bsSkinSpinEdit3");
    label("时");
    bsSkinSpinEdit4 = spin("bsSkinSpinEdit4");
    label("分");

    // Save covers x 56 to 168 and Start 32 to 144 in the same row, so the two rely on the engine
    // not showing both. BindControl carries that visibility over; the Close button has no binding
    // and does not follow any engine state.
    bsSkinButton4 = MakeButton(bsSkinPanel1, "bsSkinButton4", "保存", 56, 182);
    bsSkinButton2 = MakeButton(bsSkinPanel1, "bsSkinButton2", "关闭", 400, 182);
    bsSkinButton1 = MakeButton(bsSkinPanel1, "bsSkinButton1", "开始转换", 32, 182);
    bsSkinButton3 = MakeButton(bsSkinPanel1, "bsSkinButton3", "停止转换", 224, 182);
    bsSkinGauge1 = new QProgressBar(bsSkinPanel1);
    bsSkinGauge1->setObjectName("bsSkinGauge1");
    bsSkinGauge1->setGeometry(0, 212 - 16, 540, 16);
    bsSkinGauge1->setFormat("进度... %p%");
    Timer1 = new QTimer(this);

    // Each call copies the engine's present value into the widget at once and again on later
    // changes.
    BindCombo(engine_.bsSkinComboBox1, bsSkinComboBox1);
    BindCombo(engine_.bsSkinComboBox2, bsSkinComboBox2);
    BindCombo(engine_.bsSkinComboBox3, bsSkinComboBox3);
    // Both chooser fields are read-only, so typing never reaches these two values; their text
    // changes when the engine sets it.
    BindEdit(engine_.bsSkinFileEdit1, bsSkinFileEdit1);
    BindEdit(engine_.bsSkinDirectoryEdit1, bsSkinDirectoryEdit1);
    BindEdit(engine_.bsSkinEdit1, bsSkinEdit1);
    BindCheck(engine_.bsSkinCheckRadioBox1, bsSkinCheckRadioBox1);
    BindSpin(engine_.bsSkinSpinEdit1, bsSkinSpinEdit1);
    BindSpin(engine_.bsSkinSpinEdit2, bsSkinSpinEdit2);
    BindSpin(engine_.bsSkinSpinEdit3, bsSkinSpinEdit3);
    BindSpin(engine_.bsSkinSpinEdit4, bsSkinSpinEdit4);
    BindControl(engine_.bsSkinButton4, bsSkinButton4);
    BindControl(engine_.bsSkinButton1, bsSkinButton1);
    BindControl(engine_.bsSkinButton3, bsSkinButton3);
    BindGauge(engine_.bsSkinGauge1, bsSkinGauge1);
    // The engine's Timer1 value decides whether the QTimer runs and how often; the QTimer itself
    // only supplies the ticks.
    BindTimer(engine_.Timer1, Timer1, [this] { engine_.Timer1Timer(); });

    connect(bsSkinFileEdit1Button, &QToolButton::clicked, this,
            [this] { engine_.bsSkinFileEdit1ButtonClick(); });
    connect(bsSkinDirectoryEdit1Button, &QToolButton::clicked, this,
            [this] { engine_.bsSkinDirectoryEdit1ButtonClick(); });
    connect(bsSkinButton4, &QPushButton::clicked, this, [this] { engine_.bsSkinButton4Click(); });
    connect(bsSkinButton2, &QPushButton::clicked, this, [this] { engine_.bsSkinButton2Click(); });
    connect(bsSkinButton1, &QPushButton::clicked, this, [this] { engine_.bsSkinButton1Click(); });
    connect(bsSkinButton3, &QPushButton::clicked, this, [this] { engine_.bsSkinButton3Click(); });

    // ActionList1: the two shortcuts that show the support files again.
    auto* Action1 = new QAction(this);
    Action1->setObjectName("Action1");
    Action1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(Action1, &QAction::triggered, this, [this] { engine_.Action1Execute(); });
    auto* Action2 = new QAction(this);
    Action2->setObjectName("Action2");
    Action2->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_W));
    connect(Action2, &QAction::triggered, this, [this] { engine_.Action2Execute(); });
    // A shortcut works only once its action has been added to a widget, and these two appear in no
    // menu or tool bar that would do it.
    addActions({Action1, Action2});
    // Edits take Ctrl+A for "select all" before shortcuts see it; give it back.
    for (QWidget* w : findChildren<QWidget*>()) w->installEventFilter(this);

    // Runs after all bindings so that its changes are drawn. The spin boxes' limits are the
    // exception: BindSpin has read them already and does not read them again.
    engine_.FormCreate();
    // Half the dialog is taken off the centre of the free screen area. On 1920 by 1080 from the
    // origin, (959, 539) less (269, 131) puts the corner at (690, 408). Without a screen the
    // position is left to the window system.
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
}

// There is no default case, so a value without its own case leaves the focus where it is.
void TFMConverter::FocusControl(engine::Control c) {
    switch (c) {
    case engine::Control::ResolutionList:
        bsSkinComboBox1->setFocus();
        break;
    case engine::Control::SourceField:
        bsSkinFileEdit1->setFocus();
        break;
    case engine::Control::TargetFolderField:
        bsSkinDirectoryEdit1->setFocus();
        break;
    case engine::Control::TargetNameField:
        bsSkinEdit1->setFocus();
        break;
    }
}

// Sees the events of the child widgets that existed when the constructor installed it; a widget
// added later needs its own installEventFilter.
bool TFMConverter::eventFilter(QObject* watched, QEvent* event) {
    // Qt offers a key to the focused widget as ShortcutOverride before it looks for shortcuts. The
    // type is tested first because the cast holds only for key events.
    if (event->type() == QEvent::ShortcutOverride && IsShortcut(static_cast<QKeyEvent*>(event))) {
        // Both steps are needed: returning true keeps the edit from claiming the key, and the
        // ignored state tells Qt that nobody did, so the action's shortcut fires.
        event->ignore();
        return true;
    }
    if (watched == Label2 && event->type() == QEvent::MouseButtonRelease) {
        engine_.Label2Click();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Members are destroyed before the QWidget base deletes its children, so without this the widgets
// would outlive engine_. Only direct children are listed, since each takes its own descendants
// along and a full list would delete those twice.
TFMConverter::~TFMConverter() {
    qDeleteAll(findChildren<QObject*>(Qt::FindDirectChildrenOnly));
}

// A spontaneous show comes from the window system, such as a restore after minimising, and must
// not start the form anew. A show made by the program runs FormShow each time.
void TFMConverter::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous()) engine_.FormShow();
}

// The event arrives accepted, so only a refusal needs an action here.
void TFMConverter::closeEvent(QCloseEvent* event) {
    if (!engine_.FormCloseQuery()) event->ignore();
}

} // namespace ui
